#include "LeaderKeyFile.h"

namespace coreview {

vel::Expected<std::unique_ptr<LeaderKeyFile>> LeaderKeyFile::Open(
    const std::string& iSession, const std::optional<vel::KeyBytes>& iPublic,
    const std::string& iInvite) {
  vel::Expected<vel::SigningKey> fresh = vel::SigningKey::Generate();
  if (!fresh) return fresh.GetStatus();
  // The file is named after the key.
  vel::Expected<std::unique_ptr<StateFile>> file = StateFile::Open(
      "leaders", iSession, vel::KeyText(iPublic ? *iPublic : fresh->Public()), "leader's key",
      "the leader of session " + iSession + " with this invite runs on this machine already");
  if (!file) return file.GetStatus();
  vel::SigningKey key = *fresh;
  std::uint64_t epoch = 1;
  if (iPublic) {
    const vel::Expected<StateFile::Key> kept = (*file)->Read();
    if (!kept) return kept.GetStatus();
    vel::Expected<vel::SigningKey> keptKey =
        kept->bytes ? vel::SigningKey::FromPrivate(*kept->bytes)
                    : vel::Expected<vel::SigningKey>(vel::Status::BadInput("no key kept"));
    if (!keptKey || keptKey->Public() != *iPublic) {
      const std::string where =
          (*file)->Kept() ? " (it would be " + (*file)->Path().string() + ")" : std::string();
      if (!kept->bytes) (*file)->Remove();
      return vel::Status::Failed(
          "this machine holds no leader's key for " + iInvite + where +
          ": an invite that an observer was given leads no session; a session of your own needs "
          "an invite file of its own (name one that is not there)");
    }
    key = *keptKey;
    epoch = kept->count + 1;
  }
  if (vel::Status written = (*file)->Write(key.Private(), epoch); !written) return written;
  return std::unique_ptr<LeaderKeyFile>(new LeaderKeyFile(key, std::move(*file), epoch));
}

}  // namespace coreview
