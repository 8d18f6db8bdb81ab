#include "StateFolder.h"

#include <sys/stat.h>

#include <cstdlib>

namespace coreview {

std::filesystem::path StateFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state && *state == '/') return std::filesystem::path(state) / "coreview";
  const char* home = std::getenv("HOME");
  if (home && *home) return std::filesystem::path(home) / ".local/state/coreview";
  return {};
}

bool MakePrivateFolders(const std::filesystem::path& iFrom, const std::filesystem::path& iFolder) {
  std::error_code error;
  std::filesystem::create_directories(iFolder, error);
  for (std::filesystem::path folder = iFolder;; folder = folder.parent_path()) {
    chmod(folder.c_str(), S_IRWXU);
    if (folder == iFrom || folder == folder.parent_path()) break;
  }
  return std::filesystem::is_directory(iFolder, error);
}

}  // namespace coreview
