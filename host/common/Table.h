// The state of every participant side by side, and whether the observers are
// in step.
#pragma once

#include <ostream>

#include "State.h"

namespace coreview {

void PrintTable(std::ostream& oOut, const ReviewState& iState);
// Who takes part, a line each: name, role, connection, when last heard, in
// step; a line of the session and server first when there is one, and last
// what this process dropped, by kind, when it dropped anything.
void PrintPresence(std::ostream& oOut, const PresenceState& iPresence,
                   const vel::SessionCounters& iDropped = {});
// "observers in step: yes", or "no" and what differs.
void PrintInStep(std::ostream& oOut, const ReviewState& iState);
// The state in one line: whether the observers are in step (the first
// difference if not) and what the leader shows, e.g.
// "observers in step: yes | leader: Bracket, 2 selected, workbench PartDesign".
void PrintStateLine(std::ostream& oOut, const ReviewState& iState);

}  // namespace coreview
