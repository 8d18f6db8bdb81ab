#include "StateFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "FileMessages.h"
#include "SecretFiles.h"
#include "StateFolder.h"

namespace coreview {

vel::Expected<std::unique_ptr<StateFile>> StateFile::Open(const std::string& iKind,
                                                          const std::string& iSession,
                                                          const std::string& iName,
                                                          const std::string& iWhat,
                                                          const std::string& iBusy) {
  std::unique_ptr<StateFile> state(new StateFile(iWhat));
  const std::filesystem::path folder = StateFolder();
  if (folder.empty()) return state;
  const std::filesystem::path session = folder / iKind / iSession;
  // Every folder of ours on the way is its owner's only.
  MakePrivateFolders(folder, session);
  const std::filesystem::path file = session / iName;
  const int fd = open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0)
    return vel::Status::Failed(
        FileMessage(file.string(), "cannot keep this " + iWhat, std::strerror(errno)));
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return vel::Status::Failed(iBusy);
  }
  if (vel::Status checked = CheckPrivateFile(file, iWhat); !checked) {
    close(fd);
    return checked;
  }
  state->_file = file;
  state->_fd = fd;
  return state;
}

StateFile::~StateFile() {
  if (_fd >= 0) close(_fd);
}

vel::Expected<StateFile::Key> StateFile::Read() const {
  Key kept;
  if (_fd < 0) return kept;
  vel::SecretText text(128, '\0');
  const ssize_t length = pread(_fd, text.data(), text.size(), 0);
  if (length < 0) return vel::Status::Failed(CannotRead(_file.string(), errno));
  text.resize(static_cast<std::size_t>(length));
  const std::string_view all(text.data(), text.size());
  const std::size_t end = all.find('\n');
  const std::string_view key = all.substr(0, end);
  std::string_view count = end == std::string_view::npos ? std::string_view() : all.substr(end + 1);
  count = count.substr(0, count.find('\n'));
  if (key.empty()) return kept;
  vel::Expected<vel::SecretKeyBytes> bytes = vel::SecretFromText(key);
  if (!bytes) return vel::Status::Failed(Damaged());
  kept.bytes = *bytes;
  // A file of a coreview before the count counts as one process.
  if (count.empty())
    kept.count = 1;
  else if (count.find_first_not_of("0123456789") != std::string_view::npos || count.size() > 12)
    return vel::Status::Failed(Damaged());
  else
    kept.count = std::stoull(std::string(count));
  return kept;
}

vel::Status StateFile::Write(const vel::SecretKeyBytes& iKey, std::uint64_t iCount) {
  if (_fd < 0) return vel::Status();
  vel::SecretText text = vel::KeyText(iKey);
  text.append("\n").append(std::to_string(iCount)).append("\n");
  if (pwrite(_fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()) ||
      ftruncate(_fd, static_cast<off_t>(text.size())) != 0 || fsync(_fd) != 0)
    return vel::Status::Failed(CannotWrite(_file.string(), errno));
  return vel::Status();
}

std::string StateFile::Damaged() const {
  return _file.string() + " holds no " + _what + ": remove it to make one anew";
}

void StateFile::Remove() {
  if (_fd < 0) return;
  unlink(_file.c_str());
  close(_fd);
  _fd = -1;
  rmdir(_file.parent_path().c_str());
}

}  // namespace coreview
