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
      _drained(std::move(iHooks.drained)),
      _state(_runner.State()) {
  QObject::connect(&_bridge, &RunLoopBridge::Drained, [this](std::size_t) { Drained(); });
}

void ReviewLoop::Post(vel::RunLoop::Task iTask) {
  _tasks.push_back(std::move(iTask));
  _bridge.Wake();
}

void ReviewLoop::Submit(std::string iFile, coreview::Command iCommand, ShownReview::Done iDone) {
  Post([this, file = std::move(iFile), command = std::move(iCommand),
        done = std::move(iDone)]() mutable {
    Ran ran{std::move(done), std::nullopt};
    try {
      _runner.Run(file, command);
    } catch (const coreview::ScriptError& error) {
      ran.error = error;
    } catch (const std::exception& error) {
      // Nothing may escape into the event loop: what the platform refused is
      // told like bad input.
      ran.error = coreview::ScriptError(file, command.line, error.what());
    }
    _ran.push_back(std::move(ran));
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
  _state = _runner.State();
  if (_drained) _drained();
  for (Ran& ran : std::exchange(_ran, {}))
    if (ran.done) ran.done(ran.error);
}

}  // namespace studio
