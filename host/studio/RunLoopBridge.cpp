#include "RunLoopBridge.h"

namespace studio {

RunLoopBridge::RunLoopBridge(vel::RunLoop& iLoop, QObject* iParent)
    : QObject(iParent), _loop(iLoop) {}

void RunLoopBridge::Wake() {
  // One queued drain at a time runs whatever was posted before it starts.
  if (_woken.exchange(true)) return;
  QMetaObject::invokeMethod(this, &RunLoopBridge::Drain, Qt::QueuedConnection);
}

void RunLoopBridge::Drain() {
  _woken = false;
  const std::size_t ran = _loop.RunUntilIdle();
  emit Drained(ran);
}

}  // namespace studio
