// A program run at a terminal of its own (a pseudo terminal), as a
// person runs it: keys typed once the terminal shows what they wait for, and
// all that the terminal showed, standard output and error together.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "ChildProcess.h"

namespace coreview::testing {

// What is typed once the terminal shows iAwaited (since the last keys).
struct Keys {
  std::string awaited;
  std::string typed;
};

struct TerminalRun {
  int status = -1;  // the exit status, -1 when the program did not exit by itself
  std::string shown;
};

// Runs iWords (the program first) in iFolder at a terminal of its own, with
// the environment's assignments added (TERM is dumb), for at most 20 s.
inline TerminalRun RunAtTerminal(
    const std::filesystem::path& iFolder, std::vector<std::string> iWords,
    const std::vector<Keys>& iKeys,
    const std::vector<std::pair<std::string, std::string>>& iEnvironment = {}) {
  int terminal = -1;
  ChildSetup child;
  child.words = std::move(iWords);
  child.folder = iFolder;
  child.environment = {{"TERM", "dumb"}};
  child.environment.insert(child.environment.end(), iEnvironment.begin(), iEnvironment.end());
  const vel::Expected<pid_t> started = StartAtTerminal(child, terminal);
  TerminalRun run;
  if (!started) return run;
  const pid_t pid = *started;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::size_t seen = 0;  // what the last keys waited for is before this
  bool open = true;
  // Reads until iDone or the end; answers whether iDone came.
  const auto readUntil = [&](const auto& iDone) {
    while (open && !iDone()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd wait{terminal, POLLIN, 0};
      if (poll(&wait, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[4096];
      const ssize_t count = read(terminal, buffer, sizeof buffer);
      if (count <= 0)
        open = false;
      else
        run.shown.append(buffer, static_cast<std::size_t>(count));
    }
    return iDone();
  };
  for (const Keys& keys : iKeys) {
    std::size_t at = std::string::npos;
    if (!readUntil([&] { return (at = run.shown.find(keys.awaited, seen)) != std::string::npos; }))
      break;
    seen = at + keys.awaited.size();
    if (write(terminal, keys.typed.data(), keys.typed.size()) < 0) break;
  }
  readUntil([] { return false; });
  close(terminal);
  int status = 0;
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace coreview::testing
