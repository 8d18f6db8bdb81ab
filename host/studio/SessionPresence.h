// What the session service knows of a co-review between processes, as the
// presence panel shows it: who takes part and how (connected, away, left,
// catching up, in step), as coreview's who lists it, and what is awaited.
#pragma once

#include <string>

#include "DistributedReview.h"
#include "ObserverReview.h"
#include "Presence.h"
#include "State.h"

namespace studio {

// The leader's: its observers as the session knows them, judged with the
// states it last took (iState), and what is awaited now (iProgress);
// iEnded: it ran a co-review, which may have ended since.
Presence LeaderPresence(const coreview::DistributedReview& iReview,
                        const coreview::ReviewState& iState, const std::string& iProgress,
                        bool iEnded);
// An observer's: whom it follows and who else takes part, whether it is in
// step (iFollowing: whether it follows the leader), catching up or waiting
// for a silent leader, and its connection.
Presence ObserverPresence(const coreview::ObserverReview& iReview, const Following& iFollowing);

}  // namespace studio
