#include "IdentityFile.h"

namespace coreview {

vel::Expected<std::unique_ptr<IdentityFile>> IdentityFile::Open(const std::string& iSession,
                                                                const std::string& iName) {
  vel::Expected<std::unique_ptr<StateFile>> file =
      StateFile::Open("identities", iSession, iName, "observer's key",
                      "the name '" + iName + "' is taken by another observer of session " +
                          iSession + " on this machine");
  if (!file) return file.GetStatus();
  const vel::Expected<StateFile::Key> kept = (*file)->Read();
  if (!kept) return kept.GetStatus();
  vel::Expected<vel::AgreementKey> key =
      kept->bytes ? vel::AgreementKey::FromPrivate(*kept->bytes) : vel::AgreementKey::Generate();
  if (!key) {
    if (kept->bytes) return vel::Status::Failed((*file)->Damaged());
    return key.GetStatus();
  }
  const std::uint64_t incarnation = kept->count + 1;
  if (vel::Status written = (*file)->Write(key->Private(), incarnation); !written) return written;
  return std::unique_ptr<IdentityFile>(new IdentityFile(std::move(*file), *key, incarnation));
}

IdentityFile::~IdentityFile() {
  _file->Remove();
}

}  // namespace coreview
