// The frame a fuzz target feeds its input to: a participant with documents
// open in shared and private windows that carry ids, an editor with a
// selection and a UI-active object, workbenches known. Made anew for each
// input, so that every run starts from the same state.
#pragma once

#include <memory>

#include "vel/run/Document.h"
#include "vel/run/Participant.h"

namespace vel::fuzzing {

// The documents of the fuzz frame, and of the co-review that writes the seeds.
const DocumentLibrary& Library();

class FuzzFrame {
 public:
  FuzzFrame();
  FuzzFrame(const FuzzFrame&) = delete;
  FuzzFrame& operator=(const FuzzFrame&) = delete;
  ~FuzzFrame();

  Participant& participant() { return *_participant; }

 private:
  std::unique_ptr<Participant> _participant;
  std::unique_ptr<CurrentParticipantScope> _scope;
};

}  // namespace vel::fuzzing
