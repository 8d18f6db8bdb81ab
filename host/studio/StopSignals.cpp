#include "StopSignals.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>

#include <cerrno>
#include <cstring>
#include <stdexcept>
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

StopSignals::StopSignals() {
  if (pipeEnds[0] < 0) {
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pipeEnds) != 0)
      throw std::runtime_error(std::string("cannot watch for Ctrl-C: ") + std::strerror(errno));
  }
  _notifier = std::make_unique<QSocketNotifier>(pipeEnds[1], QSocketNotifier::Read);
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
