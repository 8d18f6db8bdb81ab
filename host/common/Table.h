// The state of every participant side by side, and whether the observers are
// in step.
#pragma once

#include <ostream>

#include "State.h"

namespace coreview {

void PrintTable(std::ostream& oOut, const ReviewState& iState);
// "observers in step: yes", or "no" and what differs.
void PrintInStep(std::ostream& oOut, const ReviewState& iState);

}  // namespace coreview
