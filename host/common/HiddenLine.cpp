#include "HiddenLine.h"

#include <unistd.h>

#include <csignal>
#include <iostream>
#include <iterator>

namespace coreview {
namespace {

// What the terminal was before the echo went off, for a signal to put back.
int held = -1;
termios saved{};

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGQUIT, SIGHUP};

extern "C" void PutBackAndStop(int iSignal) {
  tcsetattr(held, TCSAFLUSH, &saved);
  std::signal(iSignal, SIG_DFL);
  std::raise(iSignal);
}

}  // namespace

HiddenTyping::HiddenTyping(int iFd, const std::string& iPrompt) : _fd(iFd) {
  static_assert(std::size(kStopSignals) == std::size(decltype(_previous){}));
  // Quiet before the prompt shows, and nothing typed thrown away: what is
  // pasted the moment the prompt appears is neither echoed nor lost.
  if (tcgetattr(_fd, &saved) == 0) {
    held = _fd;
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
      _previous[i] = std::signal(kStopSignals[i], PutBackAndStop);
    tcsetattr(_fd, TCSANOW, &quiet);
  }
  std::cerr << iPrompt << std::flush;
}

HiddenTyping::~HiddenTyping() {
  if (held == _fd) {
    tcsetattr(_fd, TCSANOW, &saved);
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
      std::signal(kStopSignals[i], _previous[i]);
    held = -1;
  }
  std::cerr << "\n" << std::flush;
}

}  // namespace coreview
