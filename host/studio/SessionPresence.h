// What the session service knows of a co-review between processes, as the
// presence panel shows it: one place that reads the sessions, so that what
// they come to know more of slots in here.
#pragma once

#include <string>

#include "Presence.h"
#include "State.h"
#include "vel/run/LeaderSession.h"
#include "vel/run/ObserverSession.h"

namespace studio {

// The leader's: its observers as the session counts them, the verdict on
// the states they last reported, and the step under way (iUnderWay).
Presence LeaderPresence(const vel::LeaderSession& iSession, const coreview::ReviewState& iState,
                        const std::string& iUnderWay);
// An observer's: whether it takes part, is in step or catching up, and its
// connection.
Presence ObserverPresence(const vel::ObserverSession& iSession);

}  // namespace studio
