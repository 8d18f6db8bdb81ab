#include "ChildProcess.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

extern char** environ;

namespace coreview {
namespace {

// What the child reads after the fork, made before it.
struct Prepared {
  std::vector<std::string> words;
  std::vector<char*> argv;
  std::vector<std::string> assignments;
  std::vector<char*> envp;
};

Prepared Prepare(const ChildSetup& iSetup) {
  Prepared prepared;
  prepared.words = iSetup.words;
  for (std::string& word : prepared.words) prepared.argv.push_back(word.data());
  prepared.argv.push_back(nullptr);
  for (char** entry = environ; *entry; ++entry) {
    const std::string_view assignment(*entry);
    const std::string_view name = assignment.substr(0, assignment.find('='));
    bool replaced = false;
    for (const auto& [setName, value] : iSetup.environment) replaced = replaced || name == setName;
    if (!replaced) prepared.assignments.emplace_back(assignment);
  }
  for (const auto& [name, value] : iSetup.environment) {
    std::string& assignment = prepared.assignments.emplace_back(name);
    assignment += '=';
    assignment += value;
  }
  for (std::string& assignment : prepared.assignments) prepared.envp.push_back(assignment.data());
  prepared.envp.push_back(nullptr);
  return prepared;
}

// Opens iFile as iStream, or ends the child.
void Redirect(const char* iFile, int iFlags, int iStream) {
  const int file = open(iFile, iFlags, 0644);
  if (file < 0 || dup2(file, iStream) < 0) _exit(126);
  if (file != iStream) close(file);
}

// In the child, after the fork: only calls that are safe there.
[[noreturn]] void Become(const ChildSetup& iSetup, const Prepared& iPrepared, pid_t iParent,
                         bool iStreams) {
  if (iSetup.endsWithThisProcess) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != iParent) _exit(1);
  }
  if (!iSetup.folder.empty() && chdir(iSetup.folder.c_str()) != 0) _exit(126);
  if (iStreams) {
    if (iSetup.inputDescriptor >= 0) {
      if (dup2(iSetup.inputDescriptor, STDIN_FILENO) < 0) _exit(126);
    } else {
      Redirect(iSetup.input.c_str(), O_RDONLY, STDIN_FILENO);
    }
    Redirect(iSetup.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, STDOUT_FILENO);
    if (iSetup.error) Redirect(iSetup.error->c_str(), O_WRONLY | O_CREAT | O_TRUNC, STDERR_FILENO);
  }
  const std::string& program = iSetup.program.empty() ? iSetup.words.front() : iSetup.program;
  execve(program.c_str(), iPrepared.argv.data(), iPrepared.envp.data());
  _exit(127);
}

vel::Status CannotStart(const ChildSetup& iSetup) {
  return vel::Status::Failed("cannot start " +
                             (iSetup.words.empty() ? std::string("a process") : iSetup.words[0]) +
                             " (" + std::strerror(errno) + ")");
}

}  // namespace

vel::Expected<pid_t> StartChild(const ChildSetup& iSetup) {
  const Prepared prepared = Prepare(iSetup);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) return CannotStart(iSetup);
  if (pid == 0) Become(iSetup, prepared, parent, true);
  return pid;
}

vel::Expected<pid_t> StartAtTerminal(const ChildSetup& iSetup, int& oTerminal) {
  const Prepared prepared = Prepare(iSetup);
  const pid_t parent = getpid();
  const pid_t pid = forkpty(&oTerminal, nullptr, nullptr, nullptr);
  if (pid < 0) return CannotStart(iSetup);
  if (pid == 0) Become(iSetup, prepared, parent, false);
  return pid;
}

}  // namespace coreview
