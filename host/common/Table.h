// The state of every participant side by side, and whether the observers are
// in step.
#pragma once

#include <ostream>

#include "State.h"

namespace coreview {

void PrintTable(std::ostream& oOut, const ReviewState& iState);
// "observers in step: yes", or "no" and what differs.
void PrintInStep(std::ostream& oOut, const ReviewState& iState);
// The state in one line: whether the observers are in step (the first
// difference if not) and what the leader shows, e.g.
// "observers in step: yes | leader: Bracket, 2 selected, workbench PartDesign".
void PrintStateLine(std::ostream& oOut, const ReviewState& iState);

}  // namespace coreview
