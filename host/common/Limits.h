// The limits of a review, the same wherever a review is made.
#pragma once

namespace coreview {

// Observers besides the leader: from the command line, joining or coming.
inline constexpr int kMaxObservers = 64;

}  // namespace coreview
