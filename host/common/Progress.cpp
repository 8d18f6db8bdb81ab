#include "Progress.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <iostream>

namespace coreview {
namespace {

struct Allowed {
  bool shown = false;
  std::string program;
};
Allowed& Allowance() {
  static Allowed allowed;
  return allowed;
}

}  // namespace

void ProgressLine::Allow(bool iShown, const std::string& iProgram) {
  Allowance() = {iShown, iProgram};
}

bool ProgressLine::AtTerminal(bool iQuiet) {
  return !iQuiet && isatty(STDERR_FILENO) != 0;
}

std::ostream& ProgressLine::DefaultOut() {
  return std::cerr;
}

ProgressLine::ProgressLine(std::string iWhat, std::ostream& oOut, Clock::duration iDelay)
    : _what(std::move(iWhat)), _out(oOut), _shownFrom(Clock::now() + iDelay) {}

ProgressLine::~ProgressLine() {
  if (_width > 0) _out << '\r' << std::string(_width, ' ') << '\r' << std::flush;
}

void ProgressLine::Update(double iDone) {
  const Allowed& allowed = Allowance();
  if (!allowed.shown || Clock::now() < _shownFrom) return;
  const int percent = static_cast<int>(std::floor(std::clamp(iDone, 0.0, 1.0) * 100));
  if (percent == _percent) return;
  _percent = percent;
  const std::string line = allowed.program + ": " + _what + ": " + std::to_string(percent) + "%";
  _out << '\r' << line;
  if (line.size() < _width) _out << std::string(_width - line.size(), ' ') << '\r' << line;
  _out << std::flush;
  _width = std::max(_width, line.size());
}

}  // namespace coreview
