// An observer's agreement key, kept in a file of its own per session and name
// ($XDG_STATE_HOME/coreview/identities/SESSION/NAME, else under
// ~/.local/state): an observer started again under its name finds it, and
// its hello proves to the leader that it is the same participant. The file
// is its owner's only and locked while the observer runs (a second one under
// the name on this machine is told so), and goes when the observer ends (a
// process that is killed leaves it for the one started after it).
#pragma once

#include <filesystem>
#include <string>

#include "vel/service/SessionKeys.h"

namespace coreview {

class IdentityFile {
 public:
  // Throws std::runtime_error: the name is in use here, or the file cannot
  // be made or read.
  IdentityFile(const std::string& iSession, const std::string& iName);
  IdentityFile(const IdentityFile&) = delete;
  IdentityFile& operator=(const IdentityFile&) = delete;
  // The observer has ended: nothing to take back any more.
  ~IdentityFile();

  const vel::AgreementKey& Key() const { return _key; }

  // Where identities are kept; empty when neither folder is known.
  static std::filesystem::path Folder();

 private:
  std::filesystem::path _file;
  int _fd = -1;
  vel::AgreementKey _key;
};

}  // namespace coreview
