// What a participant's frame holds, written out as text: two frames with the
// same digest answer every input that follows alike. The fuzz targets compare
// it with the digest of a frame just built, and take it as the outcome of an
// input when a corpus is replayed.
#pragma once

#include <string>

#include "vel/frame/Participant.h"

namespace vel::fuzzing {

// Its windows in order (name, document, shared, collaboration id, the
// registrations on each), the current window, each editor's selection and
// UI-active path, the workbench, workshop and workshops, the modes in force,
// the whole frame record, the registrations on the frame's publishers, the
// module's process-wide values and the objects alive in the process.
std::string FrameDigest(Participant& iParticipant);

}  // namespace vel::fuzzing
