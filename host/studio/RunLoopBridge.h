// The platform's UI run loop, driven by the Qt event loop: what is posted to
// it runs in the GUI thread, in posting order, once Qt handles the queued
// wake-up; no polling, no sleeps.
#pragma once

#include <QObject>

#include <atomic>
#include <cstddef>

#include "vel/run/RunLoop.h"

namespace studio {

class RunLoopBridge final : public QObject {
  Q_OBJECT

 public:
  explicit RunLoopBridge(vel::RunLoop& iLoop, QObject* iParent = nullptr);

  // After a task was posted to the loop; may be called from any thread.
  void Wake();

 signals:
  // After the loop has run every task there was, those posted meanwhile too.
  void Drained(std::size_t iRan);

 private:
  void Drain();

  vel::RunLoop& _loop;
  std::atomic<bool> _woken = false;
};

}  // namespace studio
