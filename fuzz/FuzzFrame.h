// The frame a fuzz target feeds its inputs to: a participant with documents
// open in shared and private windows that carry ids, an editor with a
// selection and a UI-active object, workbenches known. It is built once per
// process and kept while inputs leave it as it was built; an input that
// changed it has it built again, so that every input starts from the same
// state and a crash found reproduces on its own.
#pragma once

#include <string>

#include "vel/frame/Document.h"
#include "vel/frame/Participant.h"

namespace vel::fuzzing {

// The documents of the fuzz frame, and of the co-review that writes the seeds.
const DocumentLibrary& Library();

// The module's process-wide values as a process starts with them.
void ResetModuleState();

// One input's use of the frame, current while it lives.
class FuzzFrame {
 public:
  FuzzFrame();
  FuzzFrame(const FuzzFrame&) = delete;
  FuzzFrame& operator=(const FuzzFrame&) = delete;
  // Collects the frame's garbage and records the input's outcome; a frame the
  // input changed is built again for the next input.
  ~FuzzFrame();

  Participant& participant();

 private:
  CurrentParticipantScope _scope;
};

// What the last input left: the digest of the frame it ran on (FrameDigest.h),
// or what the target set.
const std::string& LastOutcome();
void SetOutcome(std::string iOutcome);

}  // namespace vel::fuzzing
