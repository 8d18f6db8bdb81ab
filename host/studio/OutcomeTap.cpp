#include "OutcomeTap.h"

namespace studio {

coreview::Review::Step OutcomeTap::Prepare(const coreview::Command& iCommand) {
  return [this, step = _review.Prepare(iCommand)] {
    coreview::Outcome outcome = step();
    _listener(outcome);
    return outcome;
  };
}

}  // namespace studio
