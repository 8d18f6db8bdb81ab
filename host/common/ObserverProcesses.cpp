#include "ObserverProcesses.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>
#include <utility>

namespace coreview {

ObserverProcesses::ObserverProcesses(const Options& iOptions, std::string iSession,
                                     std::string iInvite, std::string iProgram)
    : _options(iOptions),
      _session(std::move(iSession)),
      _invite(std::move(iInvite)),
      _program(std::move(iProgram)) {}

ObserverProcesses::~ObserverProcesses() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (pid_t pid : _pids) {
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
}

void ObserverProcesses::Spawn(const std::string& iName) {
  std::vector<std::string> words = {"coreview", "observe",  "--session", _session,     "--name",
                                    iName,      "--invite", "-",         "--ephemeral"};
  const auto pass = [&](const char* iOption, const std::string& iValue) {
    if (iValue.empty()) return;
    words.push_back(iOption);
    words.push_back(iValue);
  };
  // A server from the config file is the child's to read there.
  if (!_options.natsFromConfig) pass("--nats", _options.nats);
  pass("--user",
       _options.observerUser.empty() ? _options.user : ForObserver(_options.observerUser, iName));
  pass("--password-file", _options.observerPasswordFile.empty()
                              ? _options.passwordFile
                              : ForObserver(_options.observerPasswordFile, iName));
  pass("--token-file", _options.tokenFile);
  pass("--creds", _options.credentials);
  pass("--tls-ca", _options.tlsCa);
  pass("--tls-cert", _options.tlsCertificate);
  pass("--tls-key", _options.tlsKey);
  pass("--config", _options.config);
  // Each side judges the other's silence alike.
  pass("--timeout", _options.timeout);
  if (_options.tracePointers) words.push_back("--trace-pointers");
  if (!_options.trace.empty()) words.push_back("--gather-trace");
  // Started here, on this machine: the files this leader reads are theirs too.
  words.push_back("--leader-files");
  // Their progress would cross this process's lines on a terminal they share.
  words.push_back("--quiet");
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // The invite, a line, fits in the pipe before the child reads it.
  int invite[2];
  if (pipe2(invite, O_CLOEXEC) != 0) throw std::runtime_error("cannot start " + iName);
  const std::string line = _invite + "\n";
  const bool written =
      write(invite[1], line.data(), line.size()) == static_cast<ssize_t>(line.size());
  close(invite[1]);
  if (!written) {
    close(invite[0]);
    throw std::runtime_error("cannot start " + iName);
  }
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    close(invite[0]);
    throw std::runtime_error("cannot start " + iName);
  }
  if (pid == 0) {
    // It goes when this process goes, and writes nothing on its output.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(1);
    const int null = open("/dev/null", O_RDWR);
    dup2(invite[0], STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    execv(_program.c_str(), argv.data());
    _exit(127);
  }
  close(invite[0]);
  _pids.push_back(pid);
}

}  // namespace coreview
