// Documents read from files are not sent: each participant reads its own
// copy, and the leader says which file content it shares (its SHA-256).
// An observer whose copy is missing or differs does not open it, so that no
// message of the leader's is applied to another model.
#pragma once

#include <string>
#include <string_view>

#include "vel/frame/Participant.h"

namespace vel::rules {

// The digest of the participant's document of that name, "" for one
// defined by a script or unknown.
std::string DigestOf(const Participant& iParticipant, std::string_view iDocument);

// Why the participant cannot open the leader's document of that digest ("" for
// a document defined by a script), or "" when its own is the same.
std::string SharedDocumentProblem(const Participant& iParticipant, std::string_view iDocument,
                                  std::string_view iDigest);

}  // namespace vel::rules
