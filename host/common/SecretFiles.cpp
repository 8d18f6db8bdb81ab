#include "SecretFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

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

}  // namespace

vel::Status CheckPrivateFile(const std::filesystem::path& iFile, const std::string& iWhat) {
  struct stat status {};
  const std::string name = iFile.string();
  if (stat(name.c_str(), &status) != 0)
    return vel::Status::Failed("cannot read the " + iWhat + " file " + name);
  if (!S_ISREG(status.st_mode))
    return vel::Status::Failed("the " + iWhat + " file " + name + " is not a regular file");
  if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
    return vel::Status::Failed("the " + iWhat + " file " + name +
                               " may be read or changed by others (mode " + mode +
                               "): make it its owner's only with: chmod 600 " + ShellWord(name));
  }
  return vel::Status();
}

vel::Expected<std::string> ReadSecretFile(const std::filesystem::path& iFile,
                                          const std::string& iWhat) {
  if (vel::Status checked = CheckPrivateFile(iFile, iWhat); !checked) return checked;
  std::ifstream in(iFile, std::ios::binary);
  std::string secret;
  if (!in || !std::getline(in, secret))
    return vel::Status::Failed("cannot read the " + iWhat + " file " + iFile.string());
  while (!secret.empty() && (secret.back() == '\r' || secret.back() == ' ')) secret.pop_back();
  return secret;
}

vel::Status WritePrivateFile(const std::filesystem::path& iFile, const std::string& iText,
                             const std::string& iWhat) {
  const std::string name = iFile.string();
  const auto fail = [&](const std::string& iWhy) {
    return vel::Status::Failed("cannot write the " + iWhat + " file " + name + ": " + iWhy);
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
