#include "ReviewLoop.h"

#include <utility>

namespace studio {

ReviewLoop::ReviewLoop(coreview::Review& iReview, std::ostream& oTimeline, std::ostream& oErrors,
                       Hooks iHooks)
    : _tap(iReview, std::move(iHooks.outcome)),
      _runner(_tap, oTimeline, oErrors),
      _bridge(iReview.Loop()),
      _drained(std::move(iHooks.drained)) {
  TakeState();
  QObject::connect(&_bridge, &RunLoopBridge::Drained, [this](std::size_t) { Drained(); });
}

void ReviewLoop::Post(vel::RunLoop::Task iTask) {
  _tasks.push_back(std::move(iTask));
  _bridge.Wake();
}

void ReviewLoop::Restate() {
  _stale = true;
  _bridge.Wake();
}

void ReviewLoop::SubmitWork(std::string iWhat, Work iWork, coreview::Done iDone) {
  _steps.push_back({std::move(iWhat), std::move(iWork), std::move(iDone)});
  _bridge.Wake();
}

void ReviewLoop::Submit(std::string iFile, coreview::Command iCommand, ShownReview::Done iDone) {
  std::string what = iCommand.text;
  coreview::Done told = [file = iFile, line = iCommand.line,
                         done = std::move(iDone)](const vel::Status& iStatus) {
    if (!done) return;
    // What the platform refused is told like bad input, which names its line
    // already.
    done(iStatus.GetKind() == vel::Status::Kind::Failed
             ? coreview::ScriptFailure(file, line, iStatus.Why())
             : iStatus);
  };
  Work work = [this, file = std::move(iFile), command = std::move(iCommand)](
                  const coreview::Done& iFinished) { _runner.Submit(file, command, iFinished); };
  SubmitWork(std::move(what), std::move(work), std::move(told));
}

void ReviewLoop::StartSteps() {
  while (!_busy && !_steps.empty()) {
    Step step = std::move(_steps.front());
    _steps.pop_front();
    _busy = true;
    _underWay = step.what;
    step.work([this, done = std::move(step.done)](vel::Status iStatus) {
      // At once, or later on the platform's loop: the drain after it goes on.
      _busy = false;
      _underWay.clear();
      _stale = true;
      _finished.push_back({done, std::move(iStatus)});
    });
  }
}

void ReviewLoop::TakeState() {
  _stale = false;
  _runner.FetchState([this](vel::Expected<coreview::ReviewState> iState) {
    if (iState) _state = std::move(*iState);
  });
}

void ReviewLoop::Drained() {
  // One step after the other, each to its end: a step's own run of the
  // platform's loop delivers only what the frames sent.
  while (!_tasks.empty()) {
    const vel::RunLoop::Task task = std::move(_tasks.front());
    _tasks.pop_front();
    task();
    _stale = true;
  }
  StartSteps();
  // The state is taken between steps: while one is under way it is the
  // runner's to take.
  if (_stale && !_busy) TakeState();
  if (_drained) _drained();
  for (Finished& finished : std::exchange(_finished, {}))
    if (finished.done) finished.done(finished.status);
}

}  // namespace studio
