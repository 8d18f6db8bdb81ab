#include "Shell.h"

#include <readline/history.h>
#include <readline/readline.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

namespace coreview {
namespace {

constexpr const char* kFile = "shell";

constexpr const char* kHelp =
    R"(Commands (one a line; participants: leader, observer1 ... observerN):
  document NAME KIND ENTITY...     load FILE [as NAME]   (a STEP file)
  set VAR=VALUE   unset VAR   project-level N
  start   sync   join   end   print   quit
  P open DOC [private] [as NAME]   P activate NAME   P close NAME
  P select PATH...   P select-add PATH...   P select-remove PATH...   P select-clear
  P edit PATH   P activate-command PATH   P workbench NAME   P workshop NAME
  expect P FIELD VALUE   expect inStep VALUE
)";

std::function<void()> idle;

int OnIdle() {
  if (idle) idle();
  return 0;
}

// One line of input: readline at a terminal, plain lines otherwise.
std::optional<std::string> ReadLine(bool iInteractive) {
  if (!iInteractive) {
    std::string line;
    if (!std::getline(std::cin, line)) return std::nullopt;
    return line;
  }
  std::unique_ptr<char, decltype(&std::free)> line(readline("coreview> "), &std::free);
  if (!line) return std::nullopt;
  if (*line) add_history(line.get());
  return std::string(line.get());
}

}  // namespace

int RunShell(Runner& ioRunner, std::ostream& oOut, std::ostream& oErr,
             std::function<void()> iIdle) {
  const bool interactive = isatty(STDIN_FILENO) != 0;
  idle = std::move(iIdle);
  if (interactive && idle) {
    rl_event_hook = &OnIdle;
    rl_set_keyboard_input_timeout(100'000);
  }
  if (interactive) oOut << "coreview shell: type commands, 'help' for the list, 'quit' to leave.\n";
  ioRunner.PrintState();
  for (int number = 1;; ++number) {
    const std::optional<std::string> line = ReadLine(interactive);
    if (!line) break;
    std::string_view word = *line;
    while (!word.empty() && (word.front() == ' ' || word.front() == '\t')) word.remove_prefix(1);
    while (!word.empty() && (word.back() == ' ' || word.back() == '\t' || word.back() == '\r'))
      word.remove_suffix(1);
    if (word == "quit" || word == "exit") break;
    if (word == "help") {
      oOut << kHelp;
      continue;
    }
    Command command;
    command.line = number;
    try {
      if (!ParseLine(*line, command)) continue;
      ioRunner.Run(kFile, command);
    } catch (const LineError& error) {
      oErr << kFile << ":" << number << ": " << error.what() << "\n";
      continue;
    } catch (const ScriptError& error) {
      oErr << error.what() << "\n";
      continue;
    }
    if (command.verb != Verb::Print && command.verb != Verb::Heading) ioRunner.PrintState();
    oOut.flush();
  }
  return ioRunner.FailedExpects() > 0 ? 1 : 0;
}

}  // namespace coreview
