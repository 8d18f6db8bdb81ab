#include "SecretArguments.h"

#include <algorithm>
#include <iterator>

namespace coreview {

SecretArguments::Known SecretArguments::OptionsOf(const CLI::App& iProgram) {
  return [&iProgram](std::string_view iName) {
    const std::string name(iName);
    if (iProgram.get_option_no_throw(name)) return true;
    const auto commands = iProgram.get_subcommands(std::function<bool(const CLI::App*)>());
    return std::any_of(commands.begin(), commands.end(), [&name](const CLI::App* iCommand) {
      return iCommand->get_option_no_throw(name) != nullptr;
    });
  };
}

std::optional<std::string> SecretArguments::Refuse(int argc, const char* const* argv,
                                                   const Known& iKnown) {
  constexpr std::string_view kPasswords[] = {"--password", "--pass", "--passwd", "--nats-password",
                                             "--secret"};
  constexpr std::string_view kTokens[] = {"--token", "--nats-token"};
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (word.size() < 2 || word[0] != '-') continue;
    const std::string_view name = word.substr(0, word.find('='));
    const auto named = [name](const auto& iNames) {
      return std::find(std::begin(iNames), std::end(iNames), name) != std::end(iNames);
    };
    if (named(kPasswords) || named(kTokens)) {
      return std::string(name) +
             " takes no secret on the command line (every process list shows it): put it in a "
             "file of your own and give " +
             (named(kTokens) ? "--token-file FILE (or $COREVIEW_NATS_TOKEN)"
                             : "--password-file FILE (or $COREVIEW_NATS_PASSWORD)");
    }
    if (name == "--help" || name == "-h" || name == "--version" || iKnown(name)) continue;
    if (name.size() < word.size()) _hidden.emplace_back(word.substr(name.size() + 1));
    if (i + 1 < argc && argv[i + 1][0] != '-') _hidden.emplace_back(argv[i + 1]);
  }
  return std::nullopt;
}

std::string SecretArguments::Hide(const std::string& iMessage) const {
  std::string message = iMessage;
  constexpr std::string_view kShown = "(a value not shown)";
  for (const std::string& hidden : _hidden) {
    if (hidden.empty()) continue;
    for (std::size_t at = 0; (at = message.find(hidden, at)) != std::string::npos;) {
      const auto apart = [&](std::size_t iAt) {
        return iAt >= message.size() ||
               std::string_view(" '\",:=").find(message[iAt]) != std::string_view::npos;
      };
      if ((at == 0 || apart(at - 1)) && apart(at + hidden.size())) {
        message.replace(at, hidden.size(), kShown);
        at += kShown.size();
      } else {
        at += hidden.size();
      }
    }
  }
  return message;
}

}  // namespace coreview
