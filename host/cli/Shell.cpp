#include "Shell.h"

#include <fcntl.h>
#include <readline/history.h>
#include <readline/readline.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "Completion.h"
#include "LineReader.h"
#include "Options.h"
#include "StateFolder.h"
#include "Table.h"

namespace coreview {
namespace {

constexpr const char* kFile = "shell";
constexpr const char* kPrompt = "coreview> ";

constexpr const char* kHelp =
    R"(Commands (one a line; participants: leader, observer1 ... observerN; Tab completes):
  document NAME KIND ENTITY...     load FILE [as NAME]   (a STEP file)
  set VAR=VALUE   unset VAR   project-level N
  start   sync   join   end   quit
  P open DOC [private] [as NAME]   P activate NAME   P close NAME
  P select PATH...   P select-add PATH...   P select-remove PATH...   P select-clear
  P edit PATH   P activate-command PATH   P workbench NAME   P workshop NAME
  P view WINDOW EX EY EZ TX TY TZ UX UY UZ orthographic|perspective SCALE   (a 3D view's camera)
  P follow on|off   (an observer's 3D views follow the leader's cameras, or not)
  expect P FIELD VALUE   expect inStep VALUE
  print (the state table)   list documents   list entities DOC   who (who takes part)
)";

// The lines typed at the prompt, kept between sessions in the user's state
// folder, its owner's only: the last kHistoryLines of them.
class History {
 public:
  static constexpr int kHistoryLines = 1000;

  History() {
    const std::filesystem::path folder = StateFolder();
    if (folder.empty() || !MakePrivateFolders(folder, folder)) return;
    const std::filesystem::path file = folder / "history";
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC,
                        S_IRUSR | S_IWUSR);
    if (fd < 0) return;
    const bool owned = fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    close(fd);
    if (!owned) return;
    _file = file.string();
    read_history(_file.c_str());
  }

  void Add(const char* iLine) {
    add_history(iLine);
    if (_file.empty()) return;
    append_history(1, _file.c_str());
    history_truncate_file(_file.c_str(), kHistoryLines);
  }

 private:
  std::string _file;  // empty when none is kept
};

volatile std::sig_atomic_t interrupted = 0;
extern "C" void OnInterrupt(int) {
  interrupted = 1;
}

// The prompt at a terminal: readline's callback interface in a loop of our
// own, so that Ctrl-C cancels the line being typed, not the session, and the
// idle work runs while the prompt waits. One at a time: readline's callbacks
// reach it through a static pointer.
class Terminal {
 public:
  Terminal(Runner& ioRunner, std::function<void()> iIdle)
      : _runner(ioRunner), _idle(std::move(iIdle)) {
    current = this;
    rl_catch_signals = 0;
    rl_attempted_completion_function = &Complete;
    struct sigaction action {};
    action.sa_handler = &OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &_previous);
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
  ~Terminal() {
    sigaction(SIGINT, &_previous, nullptr);
    rl_attempted_completion_function = nullptr;
    current = nullptr;
  }

  static Terminal* Current() { return current; }
  bool Prompting() const { return _prompting; }

  // Runs iWrite with the prompt and what was typed taken down, then shows
  // them again.
  static void Around(const std::function<void()>& iWrite) {
    const int point = rl_point;
    char* typed = rl_copy_text(0, rl_end);
    rl_save_prompt();
    rl_replace_line("", 0);
    rl_redisplay();
    iWrite();
    rl_restore_prompt();
    rl_replace_line(typed, 0);
    rl_point = point;
    rl_redisplay();
    std::free(typed);
  }

  // The next line, or nothing at the end of input.
  std::optional<std::string> ReadLine() {
    _line.reset();
    _ended = false;
    interrupted = 0;  // a Ctrl-C while a command ran only stops it from ending the session
    rl_callback_handler_install(kPrompt, &OnLine);
    _prompting = true;
    while (!_line && !_ended) {
      if (interrupted) {
        interrupted = 0;
        CancelLine();
        continue;
      }
      fd_set input;
      FD_ZERO(&input);
      FD_SET(STDIN_FILENO, &input);
      timeval wait{0, 100'000};
      const int ready = select(STDIN_FILENO + 1, &input, nullptr, nullptr, _idle ? &wait : nullptr);
      if (ready < 0 && errno != EINTR) break;
      if (ready == 0) _idle();
      if (ready > 0) rl_callback_read_char();
    }
    if (_prompting) rl_callback_handler_remove();
    _prompting = false;
    return _line;
  }

 private:
  static void OnLine(char* iLine) {
    // No prompt again before the command has run.
    rl_callback_handler_remove();
    current->_prompting = false;
    if (!iLine) {
      current->_ended = true;
      std::fputs("\n", rl_outstream);
      return;
    }
    if (*iLine) current->_history.Add(iLine);
    current->_line = iLine;
    std::free(iLine);
  }

  static void CancelLine() {
    rl_free_line_state();
    rl_callback_sigcleanup();
    rl_replace_line("", 0);
    rl_callback_handler_remove();
    std::fputs("\n", rl_outstream);
    rl_callback_handler_install(kPrompt, &OnLine);
  }

  static char** Complete(const char* iWord, int iStart, int /*iEnd*/) {
    rl_attempted_completion_over = 1;  // file names only where a file is named
    const std::string_view before(rl_line_buffer, static_cast<std::size_t>(iStart));
    if (Completer::NamesAFile(before)) {
      rl_filename_completion_desired = 1;
      return rl_completion_matches(iWord, &rl_filename_completion_function);
    }
    // A review that cannot say who takes part completes no name of theirs.
    const vel::Expected<ReviewState> state = current->_runner.State();
    current->_matches = current->_completer.Candidates(
        before, iWord, state ? state->participants : std::vector<ParticipantState>(),
        current->_runner.Documents());
    char** matches = rl_completion_matches(iWord, &NextMatch);
    // A path that goes deeper takes its next name right after the "/".
    if (matches && !matches[1] && std::strlen(matches[0]) > 0 &&
        matches[0][std::strlen(matches[0]) - 1] == '/')
      rl_completion_append_character = '\0';
    return matches;
  }

  static char* NextMatch(const char* /*iWord*/, int iState) {
    static std::size_t next = 0;
    if (iState == 0) next = 0;
    if (next >= current->_matches.size()) return nullptr;
    return strdup(current->_matches[next++].c_str());
  }

  static inline Terminal* current = nullptr;

  Runner& _runner;
  std::function<void()> _idle;
  struct sigaction _previous {};
  Completer _completer;
  History _history;
  std::vector<std::string> _matches;
  std::optional<std::string> _line;
  bool _ended = false;
  bool _prompting = false;  // the prompt is shown and the line is being typed
};

// A line of input that is not typed at a terminal; while none is whole yet,
// the idle work runs, when there is some.
std::optional<std::string> ReadPlainLine(LineReader& ioReader, const std::function<void()>& iIdle) {
  const std::chrono::milliseconds wait(iIdle ? 100 : -1);
  while (!ioReader.Ended()) {
    if (std::optional<std::string> line = ioReader.Next(wait)) return line;
    if (iIdle) iIdle();
  }
  return std::nullopt;
}

std::string_view Trimmed(std::string_view iLine) {
  while (!iLine.empty() && (iLine.front() == ' ' || iLine.front() == '\t')) iLine.remove_prefix(1);
  while (!iLine.empty() && (iLine.back() == ' ' || iLine.back() == '\t' || iLine.back() == '\r'))
    iLine.remove_suffix(1);
  return iLine;
}

}  // namespace

void Say(std::ostream& oStream, const std::string& iLine) {
  const auto write = [&] { oStream << iLine << "\n" << std::flush; };
  const Terminal* terminal = Terminal::Current();
  if (terminal && terminal->Prompting())
    Terminal::Around(write);
  else
    write();
}

vel::Expected<int> RunShell(Runner& ioRunner, std::ostream& oOut, std::ostream& oErr,
                            const std::function<void()>& iIdle) {
  const bool interactive = isatty(STDIN_FILENO) != 0;
  std::optional<Terminal> terminal;
  // Input that is not typed at a terminal.
  std::optional<LineReader> piped;
  if (!interactive) piped.emplace(STDIN_FILENO);
  if (interactive) {
    terminal.emplace(ioRunner, iIdle);
    // The person sees what they typed.
    ioRunner.EchoCommands(false);
    oOut << "coreview shell: type commands, Tab to complete, 'help' for the list, 'quit' to "
            "leave.\n";
  }
  const vel::Expected<ReviewState> first = ioRunner.State();
  if (!first) return first.GetStatus();
  PrintStateLine(oOut, *first);
  bool badInput = false;
  for (int number = 1;; ++number) {
    oOut.flush();
    std::optional<std::string> line =
        terminal ? terminal->ReadLine() : ReadPlainLine(*piped, iIdle);
    if (!line) {
      if (piped && piped->Overlong()) {
        oErr << kFile << ":" << number << ": the line holds more than " << (kMaxScriptBytes >> 20)
             << " MiB: lines over " << (kMaxScriptBytes >> 20) << " MiB are not read\n";
        badInput = true;
      }
      break;
    }
    if (number == 1 && line->starts_with(kByteOrderMark)) line->erase(0, kByteOrderMark.size());
    const std::string_view word = Trimmed(*line);
    if (word == "quit" || word == "exit") break;
    if (word == "help") {
      oOut << kHelp;
      continue;
    }
    vel::Expected<std::optional<Command>> parsed = ParseLine(*line);
    if (!parsed) {
      oErr << ScriptFailure(kFile, number, parsed.GetStatus().Why()).Why() << "\n";
      badInput = true;
      continue;
    }
    if (!*parsed) continue;
    Command& command = **parsed;
    command.line = number;
    if (vel::Status ran = ioRunner.Run(kFile, command); !ran) {
      // Bad input is told and mended on the next line; a failure of the review ends the shell.
      if (ran.GetKind() != vel::Status::Kind::BadInput) return ran;
      oErr << ran.Why() << "\n";
      badInput = true;
      continue;
    }
    if (command.verb != Verb::Print && command.verb != Verb::Heading &&
        command.verb != Verb::List && command.verb != Verb::Who) {
      const vel::Expected<ReviewState> state = ioRunner.State();
      if (!state) return state.GetStatus();
      PrintStateLine(oOut, *state);
    }
  }
  // Typed at a terminal, a mistake is mended on the next line; read from a
  // pipe or a file, it is bad input like a script's.
  if (!interactive && badInput) return kBadInput;
  return ioRunner.FailedExpects() > 0 ? 1 : 0;
}

}  // namespace coreview
