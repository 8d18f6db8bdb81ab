// Progress of long work at a terminal: one line on standard error
// ("coreview: reading rack.step: 45%"), written over as the work goes on and
// wiped once it ends. Shown only where the program allows it (standard error
// is a terminal, no --quiet) and once the work has lasted a moment: short
// work shows nothing, and output that is not a terminal never holds it.
#pragma once

#include <chrono>
#include <ostream>
#include <string>

namespace coreview {

class ProgressLine {
 public:
  using Clock = std::chrono::steady_clock;
  // What the program allows, under its name; nothing is shown until then.
  static void Allow(bool iShown, const std::string& iProgram);
  // Whether standard error is a terminal and iQuiet is false.
  static bool AtTerminal(bool iQuiet);

  explicit ProgressLine(std::string iWhat, std::ostream& oOut = DefaultOut(),
                        Clock::duration iDelay = std::chrono::milliseconds(300));
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  ~ProgressLine();

  // iDone from 0 to 1.
  void Update(double iDone);

 private:
  static std::ostream& DefaultOut();

  std::string _what;
  std::ostream& _out;
  Clock::time_point _shownFrom;
  int _percent = -1;
  std::size_t _width = 0;  // of the line shown, 0 while none is
};

}  // namespace coreview
