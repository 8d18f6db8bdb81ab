#include "IdentityFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "SecretFiles.h"

namespace coreview {
namespace {

vel::Expected<vel::AgreementKey> Load(int iFd, const std::filesystem::path& iFile) {
  vel::SecretText text(64, '\0');
  const ssize_t length = pread(iFd, text.data(), text.size(), 0);
  if (length < 0) return vel::Status::Failed("cannot read " + iFile.string());
  text.resize(static_cast<std::size_t>(length));
  while (!text.empty() && text.back() == '\n') text.pop_back();
  if (text.empty()) {
    vel::Expected<vel::AgreementKey> key = vel::AgreementKey::Generate();
    if (!key) return key;
    const vel::SecretText written = vel::KeyText(key->Private()) + "\n";
    if (pwrite(iFd, written.data(), written.size(), 0) != static_cast<ssize_t>(written.size()) ||
        fsync(iFd) != 0)
      return vel::Status::Failed("cannot write " + iFile.string() + ": " + std::strerror(errno));
    return key;
  }
  vel::Expected<vel::SecretKeyBytes> bytes = vel::SecretFromText(text);
  vel::Expected<vel::AgreementKey> key = bytes
                                             ? vel::AgreementKey::FromPrivate(*bytes)
                                             : vel::Expected<vel::AgreementKey>(bytes.GetStatus());
  if (!key)
    return vel::Status::Failed(iFile.string() +
                               " holds no observer's key: remove it to make one anew");
  return key;
}

}  // namespace

std::filesystem::path IdentityFile::Folder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state && *state == '/') return std::filesystem::path(state) / "coreview" / "identities";
  const char* home = std::getenv("HOME");
  if (home && *home) return std::filesystem::path(home) / ".local/state/coreview/identities";
  return {};
}

vel::Expected<std::unique_ptr<IdentityFile>> IdentityFile::Open(const std::string& iSession,
                                                                const std::string& iName) {
  vel::Expected<vel::AgreementKey> fresh = vel::AgreementKey::Generate();
  if (!fresh) return fresh.GetStatus();
  std::unique_ptr<IdentityFile> identity(new IdentityFile(*fresh));
  const std::filesystem::path folder = Folder();
  if (folder.empty()) return identity;
  const std::filesystem::path session = folder / iSession;
  std::error_code error;
  std::filesystem::create_directories(session, error);
  // Every folder of ours on the way is its owner's only.
  for (const std::filesystem::path& made : {folder, session}) chmod(made.c_str(), S_IRWXU);
  const std::filesystem::path file = session / iName;
  const int fd = open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0)
    return vel::Status::Failed("cannot keep this observer's key in " + file.string() + ": " +
                               std::strerror(errno));
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return vel::Status::Failed("the name '" + iName + "' is taken by another observer of session " +
                               iSession + " on this machine");
  }
  vel::Status checked = CheckPrivateFile(file, "observer's key");
  vel::Expected<vel::AgreementKey> key =
      checked ? Load(fd, file) : vel::Expected<vel::AgreementKey>(checked);
  if (!key) {
    close(fd);
    return key.GetStatus();
  }
  identity->_file = file;
  identity->_fd = fd;
  identity->_key = *key;
  return identity;
}

IdentityFile::~IdentityFile() {
  if (_fd < 0) return;
  unlink(_file.c_str());
  close(_fd);
  _fd = -1;
  // The session's folder goes with its last observer here.
  rmdir(_file.parent_path().c_str());
}

}  // namespace coreview
