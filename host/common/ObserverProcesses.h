// The observer processes of a run that starts its own: each started with the
// options that name this process's secrets (never the secrets), or its own
// when the options give each observer its credentials; the session's invite
// reaches each on its standard input, never its command line, and so do the
// documents of the run's script, which every participant of a run knows.
// They end with this process.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "Options.h"
#include "vel/frame/Document.h"
#include "vel/frame/Status.h"
#include "vel/service/SecretMemory.h"

namespace coreview {

class ObserverProcesses {
 public:
  // iDocuments: those the script defines. iProgram: the executable that
  // takes "observe" (this one: /proc/self/exe).
  ObserverProcesses(const Options& iOptions, std::string iSession, vel::SecretText iInvite,
                    std::vector<vel::DocumentDefinition> iDocuments,
                    std::string iProgram = "/proc/self/exe");
  ObserverProcesses(const ObserverProcesses&) = delete;
  ObserverProcesses& operator=(const ObserverProcesses&) = delete;
  // Waits for each to end (they end with the session), killing the ones that
  // are still there after 10 s.
  ~ObserverProcesses();

  // Fails when the process cannot be started.
  vel::Status Spawn(const std::string& iName);

 private:
  const Options& _options;
  std::string _session;
  vel::SecretText _invite;
  std::vector<vel::DocumentDefinition> _documents;
  std::string _program;
  std::vector<pid_t> _pids;
};

}  // namespace coreview
