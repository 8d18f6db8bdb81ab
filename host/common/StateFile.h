// A file of a participant's own key, kept per session on this machine
// (KIND/SESSION/NAME in the StateFolder: $XDG_STATE_HOME/coreview, else
// ~/.local/state/coreview):
// its owner's only, in folders of its owner's only, and locked while one
// process holds it, so that a second one of this machine is told so. It
// holds the private key as text, and a count beside it (how many processes
// have used the key). The key is read and written through secret memory only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "vel/service/SessionKeys.h"

namespace coreview {

class StateFile {
 public:
  // Opens (and makes) the file; nothing at all when no folder is known
  // (Kept() is false). Fails: iBusy when another process holds it, or why it
  // cannot be made or read (iWhat names its content).
  static vel::Expected<std::unique_ptr<StateFile>> Open(const std::string& iKind,
                                                        const std::string& iSession,
                                                        const std::string& iName,
                                                        const std::string& iWhat,
                                                        const std::string& iBusy);
  StateFile(const StateFile&) = delete;
  StateFile& operator=(const StateFile&) = delete;
  ~StateFile();

  bool Kept() const { return _fd >= 0; }
  const std::filesystem::path& Path() const { return _file; }

  struct Key {
    std::optional<vel::SecretKeyBytes> bytes;  // none in a file just made
    std::uint64_t count = 0;
  };
  // Fails for a file that holds something else.
  vel::Expected<Key> Read() const;
  // Replaces what the file holds, on the disk before it returns.
  vel::Status Write(const vel::SecretKeyBytes& iKey, std::uint64_t iCount);
  // Why the key in the file is no key of its kind.
  std::string Damaged() const;
  // The file goes, and its session's folder when it was the last one there.
  void Remove();

 private:
  explicit StateFile(const std::string& iWhat) : _what(iWhat) {}

  std::filesystem::path _file;
  std::string _what;
  int _fd = -1;
};

}  // namespace coreview
