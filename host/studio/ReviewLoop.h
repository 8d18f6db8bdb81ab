// Commands of the script language run through coreview's runner on the
// platform's UI run loop, as the Qt event loop drives it: the timeline, the
// checks of expect and the in-step verdict are coreview's own. What a shown
// review is made of, however its participants are connected: in one process
// a command is done at once, between processes it is done once the observers
// have answered, in a later turn; the next waits for it, and nothing waits
// in Qt's loop.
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
    // follow; then the commands that finished are told how they went.
    std::function<void()> drained;
  };
  // A step of the program's own: iDone, once, when it is over.
  using Work = std::function<void(coreview::Done iDone)>;

  ReviewLoop(coreview::Review& iReview, std::ostream& oTimeline, std::ostream& oErrors,
             Hooks iHooks);
  ReviewLoop(const ReviewLoop&) = delete;
  ReviewLoop& operator=(const ReviewLoop&) = delete;

  // Run in the GUI thread, in submission order, each started once the one
  // before it has finished.
  void Submit(std::string iFile, coreview::Command iCommand, ShownReview::Done iDone);
  // A step that no command names (the observers awaited), in the same order;
  // iWhat says what is awaited while it runs.
  void SubmitWork(std::string iWhat, Work iWork, coreview::Done iDone);
  // Any other task of the person's, in the next turn.
  void Post(vel::RunLoop::Task iTask);
  // Takes every participant's state again once nothing is under way.
  void Restate();

  // What is under way and awaited: the command or step; "" when nothing is.
  const std::string& UnderWay() const { return _underWay; }
  // Every participant's state and the in-step verdict, as last taken.
  const coreview::ReviewState& State() const { return _state; }
  coreview::Runner& Runner() { return _runner; }
  const coreview::Runner& Runner() const { return _runner; }

 private:
  struct Step {
    std::string what;
    Work work;
    coreview::Done done;
  };
  struct Finished {
    coreview::Done done;
    vel::Status status;
  };

  void Drained();
  // Starts the steps in their order for as long as each finishes at once.
  void StartSteps();
  void TakeState();

  OutcomeTap _tap;
  coreview::Runner _runner;
  RunLoopBridge _bridge;
  std::function<void()> _drained;
  // The person's tasks and the steps, apart from the platform's loop, which
  // may run inside a step.
  std::deque<vel::RunLoop::Task> _tasks;
  std::deque<Step> _steps;
  std::string _underWay;
  bool _busy = false;
  bool _stale = true;
  coreview::ReviewState _state;
  std::vector<Finished> _finished;
};

}  // namespace studio
