#include "CommandWords.h"

#include <string_view>

#include "Suggest.h"
#include "vel/frame/ShortText.h"

namespace coreview {
namespace {

bool LooksLikeOption(std::string_view iWord) {
  if (iWord.size() < 2 || iWord[0] != '-') return false;
  // "-1" is a value, a negative number.
  return iWord[1] == '-' || !(iWord[1] >= '0' && iWord[1] <= '9');
}

// "a, b and c" (or "a, b or c").
std::string Listed(const std::vector<std::string>& iNames, std::string_view iLast = " and ") {
  std::string text;
  for (std::size_t i = 0; i < iNames.size(); ++i)
    text.append(i == 0 ? "" : i + 1 == iNames.size() ? iLast : ", ").append(iNames[i]);
  return text;
}

std::vector<std::string> LongNames(const CLI::App& iCommand) {
  std::vector<std::string> names;
  for (const CLI::Option* option : iCommand.get_options())
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
  return names;
}

// Why an option that iCommand does not have is refused.
std::string UnknownOption(const CLI::App& iProgram, const CLI::App& iCommand,
                          const std::string& iName) {
  std::vector<std::string> having;
  for (const CLI::App* command : ShownSubcommands(iProgram))
    if (command != &iCommand && command->get_option_no_throw(iName))
      having.push_back(command->get_name());
  if (&iCommand != &iProgram && iProgram.get_option_no_throw(iName))
    return iName + " is an option of " + iProgram.get_name() +
           " itself: give it before the subcommand";
  if (having.empty())
    return "unknown option " + vel::Quoted(iName) + DidYouMean(iName, LongNames(iCommand));
  if (&iCommand == &iProgram)
    return iName + " is an option of " + Listed(having) + ": give it after the subcommand";
  return iCommand.get_name() + " takes no " + iName + " (" + Listed(having) +
         (having.size() == 1 ? " does)" : " do)");
}

std::string NeedsValue(const CLI::Option& iOption, const std::string& iName) {
  // "N:0..64": the type, then what its check takes.
  std::string type = iOption.get_type_name();
  if (const std::size_t colon = type.find(':'); colon != std::string::npos)
    type.replace(colon, 1, " (").append(")");
  return iName + " needs a value" + (type.empty() ? "" : ": " + type);
}

bool IsFlag(const CLI::Option& iOption) {
  return iOption.get_expected_max() == 0 || iOption.get_type_size_max() == 0;
}

// Its type without what its check takes: "N" of "N:0..64".
std::string TypeOf(const CLI::Option& iOption) {
  const std::string type = iOption.get_type_name();
  return type.substr(0, type.find(':'));
}

// How many words iCommand takes that are not options.
int Positionals(const CLI::App& iCommand) {
  int count = 0;
  for (const CLI::Option* option : iCommand.get_options())
    if (option->get_positional()) count += option->get_expected_max();
  return count;
}

const CLI::App* FindSubcommand(const CLI::App& iProgram, std::string_view iName) {
  for (const CLI::App* command : iProgram.get_subcommands(std::function<bool(const CLI::App*)>()))
    if (command->get_name() == iName) return command;
  return nullptr;
}

}  // namespace

std::vector<const CLI::App*> ShownSubcommands(const CLI::App& iProgram) {
  return iProgram.get_subcommands(
      [](const CLI::App* iCommand) { return !iCommand->get_group().empty(); });
}

std::optional<WordProblem> CheckWords(const CLI::App& iProgram, int argc, const char* const* argv) {
  const CLI::App* command = &iProgram;
  int positionals = 0;
  bool answered = false;  // --help or --version: nothing else is needed
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--") break;
    if (command->get_allow_extras()) return std::nullopt;
    if (LooksLikeOption(word)) {
      const std::string name = word.substr(0, word.find('='));
      const CLI::Option* option = command->get_option_no_throw(name);
      if (!option) return WordProblem{UnknownOption(iProgram, *command, name), command};
      if (option == command->get_help_ptr() || name == "--version") answered = true;
      if (IsFlag(*option) || name.size() < word.size()) continue;
      if (i + 1 >= argc || LooksLikeOption(argv[i + 1]))
        return WordProblem{NeedsValue(*option, name), command};
      ++i;
      continue;
    }
    if (command == &iProgram && Positionals(iProgram) == 0) {
      command = FindSubcommand(iProgram, word);
      if (command) continue;
      std::vector<std::string> names;
      for (const CLI::App* shown : ShownSubcommands(iProgram)) names.push_back(shown->get_name());
      return WordProblem{"unknown subcommand " + vel::Quoted(word) + DidYouMean(word, names),
                         &iProgram};
    }
    if (++positionals > Positionals(*command))
      return WordProblem{"unexpected argument " + vel::Quoted(word), command};
  }
  if (command == &iProgram && !answered && iProgram.get_require_subcommand_min() > 0) {
    std::vector<std::string> names;
    for (const CLI::App* shown : ShownSubcommands(iProgram)) names.push_back(shown->get_name());
    return WordProblem{"a subcommand is required: " + Listed(names, " or "), &iProgram};
  }
  return std::nullopt;
}

namespace {

WordCompletion Beginning(std::vector<std::string> iWords, std::string_view iStart) {
  std::erase_if(iWords, [iStart](const std::string& iWord) { return !iWord.starts_with(iStart); });
  return {WordCompletion::Kind::Words, std::move(iWords)};
}

std::vector<std::string> SubcommandNames(const CLI::App& iProgram) {
  std::vector<std::string> names;
  for (const CLI::App* shown : ShownSubcommands(iProgram)) names.push_back(shown->get_name());
  return names;
}

// A value of the kind the option or argument takes: a file or a folder, or
// nothing that could be offered.
WordCompletion ValueOf(const CLI::Option& iOption) {
  const std::string type = TypeOf(iOption);
  if (type == "FILE") return {WordCompletion::Kind::Files, {}};
  if (type == "DIR") return {WordCompletion::Kind::Folders, {}};
  return {};
}

}  // namespace

WordCompletion CompleteWord(const CLI::App& iProgram, const std::vector<std::string>& iWords) {
  if (iWords.empty()) return {};
  const std::size_t last = iWords.size() - 1;
  const std::string& typed = iWords[last];
  const CLI::App* command = &iProgram;
  int positionals = 0;
  for (std::size_t i = 0; i < last; ++i) {
    const std::string& word = iWords[i];
    if (LooksLikeOption(word)) {
      const CLI::Option* option = command->get_option_no_throw(word);
      if (!option || IsFlag(*option)) continue;
      if (i + 1 == last) return ValueOf(*option);
      ++i;
    } else if (command == &iProgram && Positionals(iProgram) == 0) {
      if (const CLI::App* named = FindSubcommand(iProgram, word)) command = named;
    } else {
      ++positionals;
    }
  }
  if (typed.starts_with("-")) {
    std::vector<std::string> names;
    for (const CLI::Option* option : command->get_options())
      if (!option->get_group().empty())
        for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
    return Beginning(std::move(names), typed);
  }
  if (command == &iProgram && Positionals(iProgram) == 0)
    return Beginning(SubcommandNames(iProgram), typed);
  for (const CLI::Option* option : command->get_options()) {
    if (!option->get_positional()) continue;
    if (positionals-- > 0) continue;
    // help SUBCOMMAND
    if (option->get_name() == "SUBCOMMAND") return Beginning(SubcommandNames(iProgram), typed);
    return ValueOf(*option);
  }
  return {};
}

void PrintCompletion(const WordCompletion& iCompletion, std::ostream& oOut) {
  switch (iCompletion.kind) {
    case WordCompletion::Kind::Files:
      oOut << "files\n";
      break;
    case WordCompletion::Kind::Folders:
      oOut << "folders\n";
      break;
    default:
      oOut << "words\n";
      break;
  }
  for (const std::string& word : iCompletion.words) oOut << word << "\n";
}

}  // namespace coreview
