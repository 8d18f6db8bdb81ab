#include "SignalsAsFailures.h"

#include <OSD.hxx>
#include <Standard_ErrorHandler.hxx>
#include <Standard_Failure.hxx>

namespace vel::step {

SignalsAsFailures::SignalsAsFailures() {
  for (int signal = 1; signal < NSIG; ++signal) {
    struct sigaction action {};
    if (sigaction(signal, nullptr, &action) == 0) _saved.push_back({signal, action});
  }
  // No floating-point traps: a division by zero in the geometry stays a number.
  OSD::SetSignal(OSD_SignalMode_Set, false);
}

SignalsAsFailures::~SignalsAsFailures() {
  for (const Saved& saved : _saved) sigaction(saved.signal, &saved.action, nullptr);
}

void Guarded(const std::function<void()>& iCall) {
  OCC_CATCH_SIGNALS
  iCall();
}

}  // namespace vel::step
