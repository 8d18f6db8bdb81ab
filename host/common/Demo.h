// The built-in review of "coreview demo": every synchronization once, as a
// script of the same language as "coreview run", for iObservers observers
// besides the leader.
#pragma once

#include <string>

namespace coreview {

std::string DemoScript(int iObservers = 2);

}  // namespace coreview
