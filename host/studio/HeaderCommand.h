// A frame command that no script verb names, started as its header starts
// it, with the participant current.
#pragma once

#include <string>

namespace vel {
class Participant;
}

namespace studio {

// What the person is told: it started, or why the modes in force refuse it,
// or that the frame has no such command.
std::string StartHeaderCommand(vel::Participant& ioParticipant, const std::string& iHeader);

}  // namespace studio
