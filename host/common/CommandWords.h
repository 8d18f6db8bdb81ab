// The words of a command line checked against a program's subcommands and
// options before the parser reads them, so that what is wrong is told in the
// programs' own words: an option that the subcommand does not have (with the
// nearest one, or the subcommands that have it), an option without its value,
// a word that nothing takes, a subcommand that does not exist or is missing.
// No value is ever repeated: it may be a secret's option mistyped.
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace coreview {

struct WordProblem {
  std::string message;
  const CLI::App* command;  // whose help to read: the program or a subcommand
};
// The first problem of the words, or nothing when the parser may have them.
// Subcommands that allow extras take any words.
std::optional<WordProblem> CheckWords(const CLI::App& iProgram, int argc, const char* const* argv);

// The subcommands that a person is shown (hidden ones left out), in order.
std::vector<const CLI::App*> ShownSubcommands(const CLI::App& iProgram);

// What may stand as the last of iWords (the words after the program's name,
// the last one being typed, perhaps empty), for a shell's completion: the
// words that begin with it (subcommands, the subcommand's options), or a
// file or folder name, which the shell completes itself.
struct WordCompletion {
  enum class Kind { Words, Files, Folders };
  Kind kind = Kind::Words;
  std::vector<std::string> words;
};
WordCompletion CompleteWord(const CLI::App& iProgram, const std::vector<std::string>& iWords);
// The hidden first word that asks a program for a completion: "PROGRAM
// __complete WORD..." prints the kind ("words", "files" or "folders"), then
// each word on a line of its own.
inline constexpr std::string_view kCompleteWord = "__complete";
void PrintCompletion(const WordCompletion& iCompletion, std::ostream& oOut);

}  // namespace coreview
