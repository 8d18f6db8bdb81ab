// The limits of a review, the same wherever a review is made.
#pragma once

#include <cstddef>
#include <string>

namespace coreview {

// Observers besides the leader: from the command line, joining or coming.
inline constexpr int kMaxObservers = 64;

// A script, and a line of commands read from input, as STEP files have a
// bound: what is larger is refused before it fills the memory.
inline constexpr std::size_t kMaxScriptBytes = std::size_t{64} << 20;
// "scripts over 64 MiB are not read"
inline std::string ScriptBound() {
  return "scripts over " + std::to_string(kMaxScriptBytes >> 20) + " MiB are not read";
}

}  // namespace coreview
