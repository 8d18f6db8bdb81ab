// An observer's agreement key, kept in a state file of its own per session
// and name (StateFile: identities/SESSION/NAME): an observer started again
// under its name finds it, and its hello proves to the leader that it is the
// same participant. Beside the key, how many processes have taken part with
// it: each numbers its frames past those of the one before, whatever the
// clock says. The file is locked while the observer runs (a second one under
// the name on this machine is told so), and goes when the observer ends (a
// process that is killed leaves it for the one started after it).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "StateFile.h"
#include "vel/service/SessionKeys.h"

namespace coreview {

class IdentityFile {
 public:
  // Fails when the name is in use here, or the file cannot be made or read.
  static vel::Expected<std::unique_ptr<IdentityFile>> Open(const std::string& iSession,
                                                           const std::string& iName);
  IdentityFile(const IdentityFile&) = delete;
  IdentityFile& operator=(const IdentityFile&) = delete;
  // The observer has ended: nothing to take back any more.
  ~IdentityFile();

  const vel::AgreementKey& Key() const { return _key; }
  // This process among those that took part with the key, from 1.
  std::uint64_t Incarnation() const { return _incarnation; }

 private:
  IdentityFile(std::unique_ptr<StateFile> iFile, const vel::AgreementKey& iKey,
               std::uint64_t iIncarnation)
      : _file(std::move(iFile)), _key(iKey), _incarnation(iIncarnation) {}

  std::unique_ptr<StateFile> _file;
  vel::AgreementKey _key;
  std::uint64_t _incarnation = 1;
};

}  // namespace coreview
