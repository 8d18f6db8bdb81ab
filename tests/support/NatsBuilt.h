// Cases of coreview's command line that need the session service over NATS:
// a build without it refuses lead, observe and --nats before anything such a
// case checks, so there they are skipped.
#pragma once

#include <sstream>
#include <string>

namespace vel::testing {

inline bool NeedsNatsBuilt(const std::string& iArguments) {
  if (VEL_TESTS_WITH_NATS) return false;
  std::istringstream words(iArguments);
  std::string first;
  words >> first;
  if (first == "lead" || first == "observe") return true;
  for (std::string word; words >> word;)
    if (word == "--nats" || word.starts_with("--nats=")) return true;
  return false;
}

}  // namespace vel::testing
