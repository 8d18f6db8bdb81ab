// OpenCASCADE dereferences what a damaged file leaves null: a truncated STEP
// file can crash its transfer. Built to turn signals into exceptions of its
// own (a long jump to the nearest handler), it skips the entity at fault and
// goes on when its signal handlers are in place.
#pragma once

#include <csignal>
#include <functional>

namespace vel::step {

// While it lives, the faults that OpenCASCADE turns into failures (SEGV, BUS,
// FPE, ILL) go to its handlers when they happen in a Guarded call, and to the
// process's own anywhere else (another thread's crash stays a crash). Every
// other signal keeps the process's own handling: Ctrl-C ends or cancels an
// import as it would anything else. One lives at a time.
class SignalsAsFailures {
 public:
  SignalsAsFailures();
  SignalsAsFailures(const SignalsAsFailures&) = delete;
  SignalsAsFailures& operator=(const SignalsAsFailures&) = delete;
  ~SignalsAsFailures();
};

// Runs one OpenCASCADE call, in a SignalsAsFailures' life: a fault in it that
// OpenCASCADE does not handle itself comes out of here as a Standard_Failure.
// The jump skips the destructors of what the call made, so the call holds
// nothing of ours.
void Guarded(const std::function<void()>& iCall);

}  // namespace vel::step
