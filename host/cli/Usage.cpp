#include "Usage.h"

#include <string_view>

#include "CommandWords.h"
#include "Options.h"
#include "Suggest.h"
#include "vel/frame/ShortText.h"

namespace coreview {
Usage::Usage(CLI::App& ioProgram, const std::string& iVersion) : _program(ioProgram) {
  _program.set_version_flag("--version", iVersion, "Show the version and exit");
  _help = _program.add_subcommand("help", "Show the usage of coreview or of one subcommand");
  _help->add_option("SUBCOMMAND", _topic, "The subcommand")->type_name("");
}

std::vector<const CLI::App*> Usage::Subcommands() const {
  const CLI::App& program = _program;
  return program.get_subcommands(std::function<bool(const CLI::App*)>());
}

const CLI::App* Usage::Subcommand(std::string_view iName) const {
  for (const CLI::App* command : Subcommands())
    if (command->get_name() == iName) return command;
  return nullptr;
}

std::string Usage::Unknown(std::string_view iName) const {
  std::vector<std::string> names;
  for (const CLI::App* command : Subcommands()) names.push_back(command->get_name());
  return "unknown subcommand " + vel::Quoted(iName) + DidYouMean(iName, names);
}

std::optional<int> Usage::RefuseWords(int argc, const char* const* argv, std::ostream& oErr) const {
  const std::optional<WordProblem> problem = CheckWords(_program, argc, argv);
  if (!problem) return std::nullopt;
  return Error(problem->message, *problem->command, oErr);
}

std::optional<int> Usage::RefuseSecrets(int argc, const char* const* argv, std::ostream& oErr) {
  const std::optional<std::string> why =
      _secrets.Refuse(argc, argv, SecretArguments::OptionsOf(_program));
  if (!why) return std::nullopt;
  oErr << "coreview: " << *why << "\n";
  return kBadInput;
}

int Usage::Answer(const CLI::ParseError& iError, std::ostream& oOut, std::ostream& oErr) const {
  if (iError.get_exit_code() == 0) return _program.exit(iError, oOut, oErr);
  return Error(iError.what(), oErr);
}

std::optional<int> Usage::AnswerHelp(std::ostream& oOut, std::ostream& oErr) const {
  if (!_help->parsed()) return std::nullopt;
  const CLI::App* command = _topic.empty() ? &_program : Subcommand(_topic);
  if (!command) return Error("help: " + Unknown(_topic), oErr);
  // The program's own help, not that of the help subcommand that was parsed.
  oOut << (command == &_program ? _program.get_formatter()->make_help(
                                      &_program, _program.get_name(), CLI::AppFormatMode::Normal)
                                : command->help(_program.get_name()));
  return 0;
}

int Usage::Error(const std::string& iMessage, std::ostream& oErr) const {
  for (const CLI::App* command : _program.get_subcommands())
    if (command != _help) return Error(iMessage, *command, oErr);
  return Error(iMessage, _program, oErr);
}

int Usage::Error(const std::string& iMessage, const CLI::App& iCommand, std::ostream& oErr) const {
  const std::string message = _secrets.Hide(iMessage);
  const std::string help =
      &iCommand == &_program ? std::string("coreview") : "coreview " + iCommand.get_name();
  oErr << "coreview: " << vel::ShortWords(message) << "\nRun '" << help
       << " --help' for the usage.\n";
  return kBadInput;
}

}  // namespace coreview
