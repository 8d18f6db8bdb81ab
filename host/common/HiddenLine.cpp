#include "HiddenLine.h"

#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <iostream>

namespace coreview {
namespace {

// What the terminal was before the echo went off, for a signal to put back.
termios saved{};

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGQUIT, SIGHUP};

extern "C" void PutBackAndStop(int iSignal) {
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  std::signal(iSignal, SIG_DFL);
  std::raise(iSignal);
}

class EchoOff {
 public:
  EchoOff() {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    for (int signal : kStopSignals) _previous[Index(signal)] = std::signal(signal, PutBackAndStop);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;
  ~EchoOff() {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    for (int signal : kStopSignals) std::signal(signal, _previous[Index(signal)]);
  }

 private:
  static std::size_t Index(int iSignal) {
    std::size_t index = 0;
    while (kStopSignals[index] != iSignal) ++index;
    return index;
  }

  void (*_previous[std::size(kStopSignals)])(int) = {};
};

}  // namespace

std::optional<std::string> ReadHiddenLine(const std::string& iPrompt) {
  if (tcgetattr(STDIN_FILENO, &saved) != 0) return std::nullopt;
  std::cerr << iPrompt << std::flush;
  std::string line;
  bool read = false;
  {
    const EchoOff off;
    read = static_cast<bool>(std::getline(std::cin, line));
  }
  // The line end that the terminal did not show.
  std::cerr << "\n" << std::flush;
  if (!read) return std::nullopt;
  return line;
}

}  // namespace coreview
