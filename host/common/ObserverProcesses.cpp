#include "ObserverProcesses.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <thread>
#include <utility>

#include "ChildProcess.h"
#include "SessionSetup.h"

namespace coreview {

ObserverProcesses::ObserverProcesses(const Options& iOptions, std::string iSession,
                                     vel::SecretText iInvite,
                                     std::vector<vel::DocumentDefinition> iDocuments,
                                     std::string iProgram)
    : _options(iOptions),
      _session(std::move(iSession)),
      _invite(std::move(iInvite)),
      _documents(std::move(iDocuments)),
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

vel::Status ObserverProcesses::Spawn(const std::string& iName) {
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
  // The invite, a line, then the script's documents, a line each.
  const vel::SecretText line = _invite + "\n";
  std::string documents;
  if (!_documents.empty()) words.push_back("--leader-documents");
  for (const vel::DocumentDefinition& document : _documents)
    documents +=
        DocumentJson(document).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
        "\n";
  // In memory of this process's own, whatever its size: written whole before
  // the child reads it.
  const auto cannot = [&iName] { return vel::Status::Failed("cannot start " + iName); };
  const int invite = memfd_create("coreview-observer-input", MFD_CLOEXEC);
  if (invite < 0) return cannot();
  const auto writes = [invite](std::string_view iBytes) {
    return write(invite, iBytes.data(), iBytes.size()) == static_cast<ssize_t>(iBytes.size());
  };
  const bool written = writes(line) && writes(documents) && lseek(invite, 0, SEEK_SET) == 0;
  if (!written) {
    close(invite);
    return cannot();
  }
  // It goes when this process goes, and writes nothing on its output.
  ChildSetup child;
  child.words = std::move(words);
  child.program = _program;
  child.inputDescriptor = invite;
  child.endsWithThisProcess = true;
  const vel::Expected<pid_t> pid = StartChild(child);
  if (!pid) {
    close(invite);
    return cannot();
  }
  close(invite);
  _pids.push_back(*pid);
  return vel::Status();
}

}  // namespace coreview
