// How coreview answers a command line that it cannot run: an unknown
// subcommand named as such with the nearest one, every error followed by the
// help to read, long words of a message shortened; and --version and help.
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "SecretArguments.h"

namespace coreview {

class Usage {
 public:
  // Adds --version (answering iVersion) and "help [SUBCOMMAND]" to the program.
  Usage(CLI::App& ioProgram, const std::string& iVersion);

  // Before parsing, once every subcommand is there: a first word that is
  // neither an option nor a subcommand is told with the subcommand nearest to
  // it; answers the exit status then.
  std::optional<int> RefuseUnknownSubcommand(int argc, const char* const* argv,
                                             std::ostream& oErr) const;
  // Before parsing: a secret given on the command line (--password,
  // --token...) is refused, its value never shown, and the value of an
  // option that no subcommand has is never repeated in a message (it may be
  // a secret's option mistyped); answers the exit status then.
  std::optional<int> RefuseSecrets(int argc, const char* const* argv, std::ostream& oErr);
  // The answer to what parsing threw: the help or version asked for, or the
  // error and the help of the subcommand it was found in. The exit status.
  int Answer(const CLI::ParseError& iError, std::ostream& oOut, std::ostream& oErr) const;
  // After parsing: the help that "help" asked for, and the exit status then.
  std::optional<int> AnswerHelp(std::ostream& oOut, std::ostream& oErr) const;
  // A usage error found after parsing; the exit status.
  int Error(const std::string& iMessage, std::ostream& oErr) const;

 private:
  std::vector<const CLI::App*> Subcommands() const;          // all, in their order
  const CLI::App* Subcommand(std::string_view iName) const;  // or null
  std::string Unknown(std::string_view iName) const;         // why iName is refused

  CLI::App& _program;
  CLI::App* _help;
  std::string _topic;  // help SUBCOMMAND
  SecretArguments _secrets;
};

}  // namespace coreview
