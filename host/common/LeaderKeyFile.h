// The leader's signing key, kept in a state file of its own per session and
// key (StateFile: leaders/SESSION/KEY, KEY the public key as text): a leader
// started again with its invite file finds it and signs as the leader before,
// which is what makes its observers follow it again. Beside the key, how many
// times a leader has started with it: each start is the next epoch, counted
// here, never read from a clock. The file is locked while the leader runs (a
// second leader with the key on this machine is told so), and stays when it
// ends, as the invite file does.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "StateFile.h"
#include "vel/service/SessionKeys.h"

namespace coreview {

class LeaderKeyFile {
 public:
  // A new key for iSession (iPublic: none), or the one kept for an invite
  // that names iPublic, its epoch counted on. Fails: this machine holds no
  // such key (iInvite names where the invite was read), it is in use here,
  // or the file cannot be made or read.
  static vel::Expected<std::unique_ptr<LeaderKeyFile>> Open(
      const std::string& iSession, const std::optional<vel::KeyBytes>& iPublic,
      const std::string& iInvite);
  LeaderKeyFile(const LeaderKeyFile&) = delete;
  LeaderKeyFile& operator=(const LeaderKeyFile&) = delete;

  const vel::SigningKey& Key() const { return _key; }
  // This start's epoch, from 1.
  std::uint64_t Epoch() const { return _epoch; }

 private:
  LeaderKeyFile(const vel::SigningKey& iKey, std::unique_ptr<StateFile> iFile, std::uint64_t iEpoch)
      : _key(iKey), _file(std::move(iFile)), _epoch(iEpoch) {}

  vel::SigningKey _key;
  std::unique_ptr<StateFile> _file;
  std::uint64_t _epoch = 1;
};

}  // namespace coreview
