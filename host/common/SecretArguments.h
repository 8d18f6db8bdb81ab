// A command line's secrets: a password or token given as an option's value is
// refused, pointing to the file option to use instead (every process list
// shows a command line), and the value of an option that the program does not
// know is never repeated in a message: it may be a secret's option mistyped.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace coreview {

class SecretArguments {
 public:
  // Whether the program has an option of that name (the part before any '=').
  using Known = std::function<bool(std::string_view)>;
  // The options of iProgram and of its subcommands: one of another
  // subcommand is misplaced, not mistyped.
  static Known OptionsOf(const CLI::App& iProgram);

  // Before parsing: why the command line is refused (without the program's
  // name), when it holds a secret. Keeps the values not to repeat.
  std::optional<std::string> Refuse(int argc, const char* const* argv, const Known& iKnown);
  // iMessage with every value not to repeat replaced, where it stands apart.
  std::string Hide(const std::string& iMessage) const;

 private:
  std::vector<std::string> _hidden;
};

}  // namespace coreview
