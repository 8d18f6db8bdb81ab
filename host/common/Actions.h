// The user's actions on one participant's frame, as a person would do them
// through the frame: windows through the layout, selections through the
// current editor's selection set, commands through their headers.
#pragma once

#include <functional>

#include "Review.h"
#include "Script.h"

namespace vel {
class Participant;
}

namespace coreview {

using PreparedAction = std::function<Outcome()>;

// Checks a participant verb against the participant's frame and answers the
// action, to be run with the participant current. Throws BadInput for what
// the frame does not have (document, window, entity); nothing has changed then.
PreparedAction PrepareAction(vel::Participant& iParticipant, const Command& iCommand);

}  // namespace coreview
