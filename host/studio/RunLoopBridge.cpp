#include "RunLoopBridge.h"

#include <algorithm>
#include <chrono>

namespace studio {

RunLoopBridge::RunLoopBridge(vel::RunLoop& iLoop, QObject* iParent)
    : QObject(iParent), _loop(iLoop) {
  _nextTimer.setSingleShot(true);
  _nextTimer.setTimerType(Qt::PreciseTimer);
  connect(&_nextTimer, &QTimer::timeout, this, &RunLoopBridge::Drain);
  _loop.SetWakeUp([this] { Wake(); });
  Wake();
}

RunLoopBridge::~RunLoopBridge() {
  // Once this returns no thread is waking this bridge any more.
  _loop.SetWakeUp(nullptr);
}

void RunLoopBridge::Wake() {
  // One queued drain at a time runs whatever was posted before it starts.
  if (_woken.exchange(true)) return;
  QMetaObject::invokeMethod(this, &RunLoopBridge::Drain, Qt::QueuedConnection);
}

void RunLoopBridge::Drain() {
  _woken = false;
  const std::size_t ran = _loop.RunUntilIdleOr(vel::RunLoop::Clock::now() + kBatch);
  // What is left goes behind what Qt has queued meanwhile.
  if (_loop.Ready()) Wake();
  ArmTimer();
  emit Drained(ran);
}

void RunLoopBridge::ArmTimer() {
  const std::optional<vel::RunLoop::Clock::time_point> due = _loop.NextTimerDue();
  if (!due) {
    _nextTimer.stop();
    return;
  }
  // Rounded up: a timer fired early would find nothing due and fire again.
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - vel::RunLoop::Clock::now());
  _nextTimer.start(static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(
      wait.count(), 0, std::chrono::milliseconds::rep{1} << 30)));
}

}  // namespace studio
