#include "StopSignals.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>

#include <cerrno>
#include <cstring>
#include <string>

namespace studio {
namespace {

// One pair for the process: the handler's end and the event loop's.
int pipeEnds[2] = {-1, -1};

extern "C" void OnStop(int) {
  const int saved = errno;
  const char byte = 1;
  // A full pipe has told the loop already.
  [[maybe_unused]] const ssize_t written = write(pipeEnds[0], &byte, 1);
  errno = saved;
}

}  // namespace

vel::Expected<std::unique_ptr<StopSignals>> StopSignals::Open() {
  if (pipeEnds[0] < 0 &&
      socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pipeEnds) != 0)
    return vel::Status::Failed(std::string("cannot watch for Ctrl-C: ") + std::strerror(errno));
  return std::unique_ptr<StopSignals>(new StopSignals());
}

StopSignals::StopSignals()
    : _notifier(std::make_unique<QSocketNotifier>(pipeEnds[1], QSocketNotifier::Read)) {
  connect(_notifier.get(), &QSocketNotifier::activated, this, [this] {
    char bytes[16];
    while (read(pipeEnds[1], bytes, sizeof bytes) > 0) {
    }
    _stopped = true;
    QCoreApplication::exit(0);
  });
  struct sigaction action {};
  action.sa_handler = &OnStop;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, &_interrupt);
  sigaction(SIGTERM, &action, &_terminate);
}

StopSignals::~StopSignals() {
  sigaction(SIGINT, &_interrupt, nullptr);
  sigaction(SIGTERM, &_terminate, nullptr);
}

}  // namespace studio
