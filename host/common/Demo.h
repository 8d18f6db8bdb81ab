// The built-in review of "coreview demo": every synchronization once, as a
// script of the same language as "coreview run".
#pragma once

#include <string>

namespace coreview {

std::string DemoScript();

}  // namespace coreview
