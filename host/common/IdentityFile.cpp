#include "IdentityFile.h"

#include <stdexcept>

namespace coreview {

IdentityFile::IdentityFile(const std::string& iSession, const std::string& iName)
    : _file("identities", iSession, iName, "observer's key",
            "the name '" + iName + "' is taken by another observer of session " + iSession +
                " on this machine"),
      _key(vel::AgreementKey::Generate()) {
  const StateFile::Key kept = _file.Read();
  if (kept.bytes) {
    vel::Expected<vel::AgreementKey> key = vel::AgreementKey::FromPrivate(*kept.bytes);
    if (!key) throw std::runtime_error(_file.Damaged());
    _key = *key;
  }
  _incarnation = kept.count + 1;
  _file.Write(_key.Private(), _incarnation);
}

IdentityFile::~IdentityFile() {
  _file.Remove();
}

}  // namespace coreview
