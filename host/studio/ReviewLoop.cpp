#include "ReviewLoop.h"

#include <exception>
#include <utility>

namespace studio {

ReviewLoop::ReviewLoop(coreview::Review& iReview, vel::RunLoop& iLoop, std::ostream& oTimeline,
                       std::ostream& oErrors, Hooks iHooks)
    : _tap(iReview, std::move(iHooks.outcome)),
      _runner(_tap, oTimeline, oErrors),
      _platformLoop(iLoop),
      _bridge(iLoop),
      _drained(std::move(iHooks.drained)) {
  TakeState();
  QObject::connect(&_bridge, &RunLoopBridge::Drained, [this](std::size_t) { Drained(); });
}

void ReviewLoop::Post(vel::RunLoop::Task iTask) {
  _tasks.push_back(std::move(iTask));
  _bridge.Wake();
}

void ReviewLoop::Submit(std::string iFile, coreview::Command iCommand, ShownReview::Done iDone) {
  Post([this, file = std::move(iFile), command = std::move(iCommand),
        done = std::move(iDone)]() mutable {
    // The embedded review finishes each command before Submit returns; its
    // outcome is told once the loop has drained, in submission order.
    _ran.push_back(Ran{std::move(done), std::nullopt});
    const std::size_t at = _ran.size() - 1;
    _runner.Submit(file, command,
                   [this, at, file, line = command.line](const vel::Status& iStatus) {
                     if (iStatus) return;
                     // Nothing may escape into the event loop: what the platform refused is
                     // told like bad input.
                     _ran.at(at).error = iStatus.GetKind() == vel::Status::Kind::BadInput
                                             ? coreview::ScriptError("", 0, iStatus.Why())
                                             : coreview::ScriptError(file, line, iStatus.Why());
                   });
  });
}

void ReviewLoop::TakeState() {
  _runner.FetchState([this](vel::Expected<coreview::ReviewState> iState) {
    if (iState) _state = std::move(*iState);
  });
}

void ReviewLoop::Drained() {
  // One command after the other, each to its end: a command's own run of the
  // platform's loop delivers only what the frames sent.
  while (!_tasks.empty()) {
    const vel::RunLoop::Task task = std::move(_tasks.front());
    _tasks.pop_front();
    task();
  }
  // What a task sent outside a command is delivered in the next turn.
  if (_platformLoop.Pending() > 0) _bridge.Wake();
  TakeState();
  if (_drained) _drained();
  for (Ran& ran : std::exchange(_ran, {}))
    if (ran.done) ran.done(ran.error);
}

}  // namespace studio
