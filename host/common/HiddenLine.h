// A line typed at the terminal without its echo, as a secret is typed: the
// prompt on standard error, the terminal's echo off while the line is
// typed, and put back also when the program is stopped meanwhile.
#pragma once

#include <termios.h>

#include <string>

namespace coreview {

// While it lives, the terminal of iFd shows nothing of what is typed.
class HiddenTyping {
 public:
  // Shows iPrompt on standard error.
  HiddenTyping(int iFd, const std::string& iPrompt);
  HiddenTyping(const HiddenTyping&) = delete;
  HiddenTyping& operator=(const HiddenTyping&) = delete;
  // The line end that the terminal did not show, on standard error.
  ~HiddenTyping();

 private:
  int _fd;
  void (*_previous[4])(int) = {};
};

}  // namespace coreview
