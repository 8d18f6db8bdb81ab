// What a participant's window tells of the co-review it takes part in, from
// what its review knows: in one process every frame, between processes what
// the session service knows.
#pragma once

#include <string>
#include <vector>

#include "State.h"

namespace studio {

struct Presence {
  std::string role;     // "leader" or "observer"
  std::string session;  // the co-review's id, "" while none runs
  std::string leader;
  std::vector<std::string> participants;
  std::string connection;           // connected, reconnecting or lost, and to what
  std::vector<std::string> inStep;  // the verdict, one line each
  std::string progress;             // what is awaited now, "" when nothing is
};

// The in-step verdict as coreview prints it, a line each.
std::vector<std::string> InStepLines(const coreview::ReviewState& iState);

}  // namespace studio
