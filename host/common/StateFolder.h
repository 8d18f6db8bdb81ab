// Where coreview keeps what it holds for its user between runs (an
// observer's keys, the shell's history): $XDG_STATE_HOME/coreview, else
// ~/.local/state/coreview.
#pragma once

#include <filesystem>

namespace coreview {

// Empty when neither folder is known.
std::filesystem::path StateFolder();
// Makes iFolder and the folders on the way to it from iFrom, each its
// owner's only; whether iFolder is there.
bool MakePrivateFolders(const std::filesystem::path& iFrom, const std::filesystem::path& iFolder);

}  // namespace coreview
