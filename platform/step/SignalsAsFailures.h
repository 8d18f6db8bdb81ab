// OpenCASCADE dereferences what a damaged file leaves null: a truncated STEP
// file can crash its transfer. Built to turn signals into exceptions of its
// own (a long jump to the nearest handler), it skips the entity at fault and
// goes on when its signal handlers are in place.
#pragma once

#include <csignal>
#include <functional>
#include <vector>

namespace vel::step {

// While it lives, OpenCASCADE's signal handlers are the process's; the
// process's own are put back after.
class SignalsAsFailures {
 public:
  SignalsAsFailures();
  SignalsAsFailures(const SignalsAsFailures&) = delete;
  SignalsAsFailures& operator=(const SignalsAsFailures&) = delete;
  ~SignalsAsFailures();

 private:
  struct Saved {
    int signal;
    struct sigaction action;
  };
  std::vector<Saved> _saved;
};

// Runs one OpenCASCADE call, in a SignalsAsFailures' life: a signal that
// OpenCASCADE does not handle itself comes out of here as a Standard_Failure.
// The jump skips the destructors of what the call made, so the call holds
// nothing of ours.
void Guarded(const std::function<void()>& iCall);

}  // namespace vel::step
