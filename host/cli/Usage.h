// How coreview answers a command line that it cannot run: what is wrong told
// in its own words (an unknown subcommand or option with the nearest one), a
// usage error followed by the help to read, long words of a message
// shortened; and --version and help.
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

  // Before parsing, once every subcommand is there: subcommands, options
  // and their values checked (CheckWords); answers the exit status when the
  // words are refused.
  std::optional<int> RefuseWords(int argc, const char* const* argv, std::ostream& oErr) const;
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
  // The message, then the help of iCommand to read.
  int Error(const std::string& iMessage, const CLI::App& iCommand, std::ostream& oErr) const;

  CLI::App& _program;
  CLI::App* _help;
  std::string _topic;  // help SUBCOMMAND
  SecretArguments _secrets;
};

}  // namespace coreview
