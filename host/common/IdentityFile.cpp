#include "IdentityFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "FileMessages.h"
#include "SecretFiles.h"
#include "StateFolder.h"

namespace coreview {
namespace {

vel::AgreementKey Load(int iFd, const std::filesystem::path& iFile) {
  vel::SecretText text(64, '\0');
  const ssize_t length = pread(iFd, text.data(), text.size(), 0);
  if (length < 0) throw std::runtime_error(CannotRead(iFile.string(), errno));
  text.resize(static_cast<std::size_t>(length));
  while (!text.empty() && text.back() == '\n') text.pop_back();
  if (text.empty()) {
    vel::AgreementKey key = vel::AgreementKey::Generate();
    const vel::SecretText written = vel::KeyText(key.Private()) + "\n";
    if (pwrite(iFd, written.data(), written.size(), 0) != static_cast<ssize_t>(written.size()) ||
        fsync(iFd) != 0)
      throw std::runtime_error(CannotWrite(iFile.string(), errno));
    return key;
  }
  vel::Expected<vel::SecretKeyBytes> bytes = vel::SecretFromText(text);
  vel::Expected<vel::AgreementKey> key = bytes
                                             ? vel::AgreementKey::FromPrivate(*bytes)
                                             : vel::Expected<vel::AgreementKey>(bytes.GetStatus());
  if (!key)
    throw std::runtime_error(iFile.string() +
                             " holds no observer's key: remove it to make one anew");
  return *key;
}

}  // namespace

std::filesystem::path IdentityFile::Folder() {
  const std::filesystem::path state = StateFolder();
  return state.empty() ? state : state / "identities";
}

IdentityFile::IdentityFile(const std::string& iSession, const std::string& iName)
    : _key(vel::AgreementKey::Generate()) {
  const std::filesystem::path folder = Folder();
  if (folder.empty()) return;
  const std::filesystem::path session = folder / iSession;
  MakePrivateFolders(folder, session);
  _file = session / iName;
  _fd = open(_file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (_fd < 0)
    throw std::runtime_error(
        FileMessage(_file.string(), "cannot keep this observer's key", std::strerror(errno)));
  if (flock(_fd, LOCK_EX | LOCK_NB) != 0) {
    close(_fd);
    _fd = -1;
    throw std::runtime_error("the name '" + iName + "' is taken by another observer of session " +
                             iSession + " on this machine");
  }
  try {
    CheckPrivateFile(_file, "observer's key");
    _key = Load(_fd, _file);
  } catch (...) {
    close(_fd);
    _fd = -1;
    throw;
  }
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
