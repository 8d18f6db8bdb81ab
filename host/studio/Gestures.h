// A person's gestures said as commands of the script language, exactly as a
// script line would give them: the studio's timeline can be played again.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Script.h"
#include "vel/frame/Camera.h"

namespace studio::gestures {

// "P open DOC [private]".
coreview::Command Open(const std::string& iParticipant, const std::string& iDocument,
                       bool iPrivate);
// A participant's verb on names: "P activate NAME", "P select PATH...",
// "P edit PATH", "P workbench NAME"...
coreview::Command Act(const std::string& iParticipant, coreview::Verb iVerb,
                      const std::vector<std::string>& iArguments);
// "P view WINDOW CAMERA", the camera in its text form as a script writes it.
coreview::Command View(const std::string& iParticipant, const std::string& iWindow,
                       const vel::Camera& iCamera);
// A verb of the review: start, end, sync, join.
coreview::Command OfReview(coreview::Verb iVerb);

// A change of a tree's selection as the user made it: what it added and
// removed, whether anything is left, and (asked only for a replacement) all
// it holds now in document order. An addition alone adds, a removal alone
// removes, nothing left clears, anything else replaces.
coreview::Command SelectionChange(const std::string& iParticipant,
                                  const std::vector<std::string>& iAdded,
                                  const std::vector<std::string>& iRemoved, bool iNothingLeft,
                                  const std::function<std::vector<std::string>()>& iNow);

}  // namespace studio::gestures
