// The user's actions on one participant's frame, as a person would do them
// through the frame: windows through the layout, selections through the
// current editor's selection set, commands through their headers.
#pragma once

#include <functional>
#include <string>

#include "Review.h"
#include "Script.h"

class VELCommandHeader;
namespace vel {
class Participant;
}

namespace coreview {

using PreparedAction = std::function<Outcome()>;

// Checks a participant verb against the participant's frame and answers the
// action, to be run with the participant current; bad input for what the
// frame does not have (document, window, entity): nothing has changed then.
vel::Expected<PreparedAction> PrepareAction(vel::Participant& iParticipant,
                                            const Command& iCommand);

// "P follow again": the observer follows the leader in everything at once,
// its review bringing it in step through the session's own
// resynchronization. Bad input for the leader, or when no co-review runs.
bool IsFollowAgain(const Command& iCommand);
vel::Status CheckFollowAgain(bool iLeader, bool iActive);
// What the observer's person is told once it is brought in step.
inline constexpr const char* kFollowsAgain = "follows the leader again";

// Why the header cannot start now: the modes in force that forbid it.
std::string Refusal(const vel::Participant& iParticipant, const VELCommandHeader& iHeader);

}  // namespace coreview
