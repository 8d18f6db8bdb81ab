#include "SecretFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "FileMessages.h"

namespace coreview {
namespace {

// The file's name as a shell word, for the command that mends it.
std::string ShellWord(const std::string& iName) {
  if (iName.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
                              "._-/+=:@") == std::string::npos)
    return iName;
  std::string quoted = "'";
  for (char c : iName) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string Mode(mode_t iMode) {
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(iMode & 07777));
  return mode;
}

bool OwnedHere(const struct stat& iStatus) {
  return iStatus.st_uid == 0 || iStatus.st_uid == geteuid();
}

// Why others may change what is in iFolder: "" when none may.
std::string OthersMayChange(const std::filesystem::path& iFolder) {
  const std::string shown = iFolder.string();
  struct stat held {};
  if (stat(shown.c_str(), &held) != 0) return shown + " cannot be read";
  if (!OwnedHere(held))
    return shown + " belongs to another user (uid " + std::to_string(held.st_uid) +
           "): use a folder of your own";
  if ((held.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (held.st_mode & S_ISVTX) == 0)
    return shown + " may be written by others (mode " + Mode(held.st_mode) +
           "): take that from them with: chmod go-w " + ShellWord(shown);
  return "";
}

}  // namespace

vel::Status CheckPrivateFile(const std::filesystem::path& iFile, const std::string& iWhat) {
  struct stat status {};
  const std::string name = iFile.string();
  if (stat(name.c_str(), &status) != 0) return vel::Status::Failed(CannotRead(name, errno));
  if (!S_ISREG(status.st_mode))
    return vel::Status::Failed("the " + iWhat + " file " + name + " is not a regular file");
  if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0)
    return vel::Status::Failed("the " + iWhat + " file " + name +
                               " may be read or changed by others (mode " + Mode(status.st_mode) +
                               "): make it its owner's only with: chmod 600 " + ShellWord(name));
  return vel::Status();
}

vel::Status CheckTrustedFile(const std::filesystem::path& iFile, const std::string& iWhat) {
  const std::string name = iFile.string();
  const std::string file = "the " + iWhat + " file " + name;
  std::error_code error;
  // Links followed: what is read is the file at the end of them.
  const std::filesystem::path real = std::filesystem::canonical(iFile, error);
  if (error) return vel::Status::Failed(CannotRead(name, error.value()));
  struct stat status {};
  if (stat(real.c_str(), &status) != 0 || access(real.c_str(), R_OK) != 0)
    return vel::Status::Failed(CannotRead(name, errno));
  if (!S_ISREG(status.st_mode)) return vel::Status::Failed(file + " is not a regular file");
  if (!OwnedHere(status))
    return vel::Status::Failed(file + " belongs to another user (uid " +
                               std::to_string(status.st_uid) +
                               "), who may change it: use a copy of your own");
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return vel::Status::Failed(file + " may be changed by others (mode " + Mode(status.st_mode) +
                               "): take that from them with: chmod go-w " + ShellWord(name));
  for (std::filesystem::path folder = real.parent_path();; folder = folder.parent_path()) {
    if (std::string why = OthersMayChange(folder); !why.empty())
      return vel::Status::Failed(why.insert(0, file + " may be changed by others: its folder "));
    if (folder == folder.root_path()) return vel::Status();
  }
}

vel::Expected<vel::SecretText> ReadSecretFile(const std::filesystem::path& iFile,
                                              const std::string& iWhat) {
  if (vel::Status checked = CheckPrivateFile(iFile, iWhat); !checked) return checked;
  const int fd = open(iFile.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return vel::Status::Failed(CannotRead(iFile.string(), errno));
  // Read in place, a part at a time: the room that the text grows out of is
  // wiped as it is let go.
  constexpr std::size_t kPart = 256;
  vel::SecretText text;
  ssize_t count = 0;
  do {
    const std::size_t at = text.size();
    text.resize(at + kPart);
    count = read(fd, text.data() + at, kPart);
    text.resize(at + static_cast<std::size_t>(std::max<ssize_t>(count, 0)));
  } while (count > 0 && text.find('\n') == vel::SecretText::npos);
  const int failure = errno;
  close(fd);
  if (count < 0) return vel::Status::Failed(CannotRead(iFile.string(), failure));
  if (text.empty()) return vel::Status::Failed(FileMessage(iFile.string(), "holds no " + iWhat));
  text.resize(std::min(text.find('\n'), text.size()));
  while (!text.empty() && (text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

vel::SecretText ReadSecretLine(int iFd) {
  vel::SecretText line;
  line.reserve(128);
  for (char c = 0; read(iFd, &c, 1) == 1 && c != '\n';) line.push_back(c);
  return line;
}

vel::Status WritePrivateFile(const std::filesystem::path& iFile, std::string_view iText) {
  const std::string name = iFile.string();
  const auto fail = [&](const std::string& iWhy) {
    return vel::Status::Failed(CannotWrite(name, iWhy));
  };
  // Made under a name of its own, then given the name asked for unless a
  // file has it: nobody ever reads half of it, nor one that another made.
  std::string partName = name + ".XXXXXX";
  const int fd = mkstemp(partName.data());
  if (fd < 0) return fail(std::strerror(errno));
  const bool written =
      fchmod(fd, S_IRUSR | S_IWUSR) == 0 &&
      write(fd, iText.data(), iText.size()) == static_cast<ssize_t>(iText.size()) && fsync(fd) == 0;
  const int error = errno;
  close(fd);
  if (!written) {
    unlink(partName.c_str());
    return fail(std::strerror(error));
  }
  const bool linked = link(partName.c_str(), name.c_str()) == 0;
  const int linkError = errno;
  unlink(partName.c_str());
  if (!linked)
    return fail(linkError == EEXIST ? "a file of that name is there" : std::strerror(linkError));
  return vel::Status();
}

}  // namespace coreview
