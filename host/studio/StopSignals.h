// Ctrl-C and a termination asked of the program (SIGINT, SIGTERM) end Qt's
// event loop as closing the windows does, so that the program leaves its
// session and writes what it was asked to: the handler only writes a byte
// that the event loop reads.
#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <csignal>
#include <memory>

#include "vel/frame/Status.h"

namespace studio {

class StopSignals final : public QObject {
  Q_OBJECT

 public:
  // Fails when the signals cannot be caught.
  static vel::Expected<std::unique_ptr<StopSignals>> Open();
  ~StopSignals() override;
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Whether one of them came.
  bool Stopped() const { return _stopped; }

 private:
  StopSignals();

  std::unique_ptr<QSocketNotifier> _notifier;
  struct sigaction _interrupt {};
  struct sigaction _terminate {};
  bool _stopped = false;
};

}  // namespace studio
