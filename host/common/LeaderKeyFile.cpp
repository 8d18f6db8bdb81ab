#include "LeaderKeyFile.h"

#include <stdexcept>

namespace coreview {

LeaderKeyFile::LeaderKeyFile(const std::string& iSession,
                             const std::optional<vel::KeyBytes>& iPublic,
                             const std::string& iInvite)
    : _key(vel::SigningKey::Generate()),
      _file(
          "leaders", iSession, vel::KeyText(iPublic ? *iPublic : _key.Public()), "leader's key",
          "the leader of session " + iSession + " with this invite runs on this machine already") {
  if (iPublic) {
    const StateFile::Key kept = _file.Read();
    vel::Expected<vel::SigningKey> key =
        kept.bytes ? vel::SigningKey::FromPrivate(*kept.bytes)
                   : vel::Expected<vel::SigningKey>(vel::Status::BadInput("no key kept"));
    if (!key || key->Public() != *iPublic) {
      const std::string where =
          _file.Kept() ? " (it would be " + _file.Path().string() + ")" : std::string();
      if (!kept.bytes) _file.Remove();
      throw std::runtime_error(
          "this machine holds no leader's key for " + iInvite + where +
          ": an invite that an observer was given leads no session; a session of your own needs "
          "an invite file of its own (name one that is not there)");
    }
    _key = *key;
    _epoch = kept.count + 1;
  }
  _file.Write(_key.Private(), _epoch);
}

}  // namespace coreview
