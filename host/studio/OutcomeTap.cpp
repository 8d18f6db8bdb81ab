#include "OutcomeTap.h"

namespace studio {

void OutcomeTap::Prepare(const coreview::Command& iCommand, coreview::Then<LaterStep> iReady) {
  _review.Prepare(iCommand, [this, ready = std::move(iReady)](vel::Expected<LaterStep> iStep) {
    if (!iStep) return ready(iStep.GetStatus());
    ready(LaterStep([this, step = std::move(*iStep)](coreview::Then<coreview::Outcome> iDone) {
      step([this, done = std::move(iDone)](vel::Expected<coreview::Outcome> iOutcome) {
        if (iOutcome) _listener(*iOutcome);
        done(std::move(iOutcome));
      });
    }));
  });
}

}  // namespace studio
