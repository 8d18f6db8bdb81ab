// The platform's UI run loop, driven by the Qt event loop: what is posted to
// it, from any thread, runs in the GUI thread in posting order once Qt
// handles the queued wake-up, and its timers run when Qt's timer for the
// next one fires; no polling, no sleeps. It runs in batches of a few
// milliseconds: while tasks keep coming, Qt paints and runs its timers
// between them.
#pragma once

#include <QObject>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstddef>

#include "vel/service/RunLoop.h"

namespace studio {

class RunLoopBridge final : public QObject {
  Q_OBJECT

 public:
  // Drives iLoop from now on, what was posted to it before included.
  explicit RunLoopBridge(vel::RunLoop& iLoop, QObject* iParent = nullptr);
  ~RunLoopBridge() override;

  // Runs the loop in a coming turn of Qt's; may be called from any thread.
  void Wake();

 signals:
  // After each batch: every task there was and every timer due, those
  // posted meanwhile too, unless the batch's time ran out first (another
  // batch then comes in a later turn of Qt's loop).
  void Drained(std::size_t iRan);

 private:
  void Drain();
  // Qt's timer for the loop's next one.
  void ArmTimer();

  // The time a batch may take: Qt's own work waits no longer than that.
  static constexpr std::chrono::milliseconds kBatch{8};

  vel::RunLoop& _loop;
  QTimer _nextTimer;
  std::atomic<bool> _woken = false;
};

}  // namespace studio
