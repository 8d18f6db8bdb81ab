// Commands of the script language run through coreview's runner on the
// platform's UI run loop, as the Qt event loop drives it: the timeline, the
// checks of expect and the in-step verdict are coreview's own. What a shown
// review is made of, however its participants are connected.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "OutcomeTap.h"
#include "RunLoopBridge.h"
#include "Runner.h"
#include "ShownReview.h"
#include "State.h"

namespace studio {

class ReviewLoop {
 public:
  struct Hooks {
    // Each step's outcome, as it is told.
    OutcomeTap::Listener outcome;
    // After each run of the loop, once the state is taken: the windows
    // follow; then the commands that ran are told how they went.
    std::function<void()> drained;
  };

  ReviewLoop(coreview::Review& iReview, vel::RunLoop& iLoop, std::ostream& oTimeline,
             std::ostream& oErrors, Hooks iHooks);
  ReviewLoop(const ReviewLoop&) = delete;
  ReviewLoop& operator=(const ReviewLoop&) = delete;

  // Both run in the GUI thread once the platform's loop has run what was
  // posted to it, in submission order.
  void Submit(std::string iFile, coreview::Command iCommand, ShownReview::Done iDone);
  // Any other task of the person's.
  void Post(vel::RunLoop::Task iTask);

  // Every participant's state and the in-step verdict after the last run.
  const coreview::ReviewState& State() const { return _state; }
  coreview::Runner& Runner() { return _runner; }
  const coreview::Runner& Runner() const { return _runner; }

 private:
  void Drained();
  // The state as the runner tells it; the embedded review tells it at once.
  void TakeState();

  struct Ran {
    ShownReview::Done done;
    std::optional<coreview::ScriptError> error;
  };

  OutcomeTap _tap;
  coreview::Runner _runner;
  vel::RunLoop& _platformLoop;
  RunLoopBridge _bridge;
  std::function<void()> _drained;
  // The person's commands, apart from the platform's loop, which may run
  // inside a command.
  std::deque<vel::RunLoop::Task> _tasks;
  coreview::ReviewState _state;
  std::vector<Ran> _ran;
};

}  // namespace studio
