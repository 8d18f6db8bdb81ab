#include "Usage.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "Options.h"
#include "Suggest.h"
#include "vel/run/ShortText.h"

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

std::optional<int> Usage::RefuseUnknownSubcommand(int argc, const char* const* argv,
                                                  std::ostream& oErr) const {
  if (argc < 2 || argv[1][0] == '-' || Subcommand(argv[1])) return std::nullopt;
  oErr << "coreview: " << Unknown(argv[1]) << "\nRun 'coreview --help' for the usage.\n";
  return kBadInput;
}

std::optional<int> Usage::RefuseSecrets(int argc, const char* const* argv, std::ostream& oErr) {
  constexpr std::string_view kPasswords[] = {"--password", "--pass", "--passwd", "--nats-password",
                                             "--secret"};
  constexpr std::string_view kTokens[] = {"--token", "--nats-token"};
  // An option of another subcommand is misplaced, not mistyped.
  const auto known = [this](std::string_view iName) {
    if (iName == "--help" || iName == "-h" || iName == "--version") return true;
    const std::vector<const CLI::App*> commands = Subcommands();
    return std::any_of(commands.begin(), commands.end(), [iName](const CLI::App* iCommand) {
      return iCommand->get_option_no_throw(std::string(iName)) != nullptr;
    });
  };
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (word.size() < 2 || word[0] != '-') continue;
    const std::string_view name = word.substr(0, word.find('='));
    const auto named = [name](const auto& iNames) {
      return std::find(std::begin(iNames), std::end(iNames), name) != std::end(iNames);
    };
    if (named(kPasswords) || named(kTokens)) {
      const bool token = named(kTokens);
      oErr << "coreview: " << name
           << " takes no secret on the command line (every process list shows it): put it in a "
              "file of your own and give "
           << (token ? "--token-file FILE (or $COREVIEW_NATS_TOKEN)"
                     : "--password-file FILE (or $COREVIEW_NATS_PASSWORD)")
           << "\n";
      return kBadInput;
    }
    if (known(name)) continue;
    if (name.size() < word.size()) _hidden.emplace_back(word.substr(name.size() + 1));
    if (i + 1 < argc && argv[i + 1][0] != '-') _hidden.emplace_back(argv[i + 1]);
  }
  return std::nullopt;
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
  std::string message = iMessage;
  for (const std::string& hidden : _hidden) {
    if (hidden.empty()) continue;
    for (std::size_t at = 0; (at = message.find(hidden, at)) != std::string::npos;) {
      const auto apart = [&](std::size_t iAt) {
        return iAt >= message.size() ||
               std::string_view(" '\",:=").find(message[iAt]) != std::string_view::npos;
      };
      if ((at == 0 || apart(at - 1)) && apart(at + hidden.size())) {
        message.replace(at, hidden.size(), "(a value not shown)");
        at += 19;
      } else {
        at += hidden.size();
      }
    }
  }
  std::string help = "coreview";
  for (const CLI::App* command : _program.get_subcommands())
    if (command != _help) help += " " + command->get_name();
  oErr << "coreview: " << vel::ShortWords(message) << "\nRun '" << help
       << " --help' for the usage.\n";
  return kBadInput;
}

}  // namespace coreview
