// Lines of a program's input, read as they come: a program whose run loop
// goes on while it waits for what a person types (or a pipe brings) takes
// each line once it is whole, without blocking longer than it asks. A line
// has a bound, as a script has: one longer ends the input.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "Limits.h"

namespace coreview {

class LineReader {
 public:
  explicit LineReader(int iFd, std::size_t iMaxLine = kMaxScriptBytes);

  // The next whole line, without its end, once there is one within iWait
  // (-1 ms: however long it takes); at the end of the input, what is left
  // of a last line without its end.
  std::optional<std::string> Next(std::chrono::milliseconds iWait);
  // The input has ended and every line of it was given.
  bool Ended() const { return _ended && _pending.empty(); }
  // A line longer than the bound ended the input: the rest was not read.
  bool Overlong() const { return _overlong; }

 private:
  std::optional<std::string> TakeLine();

  int _fd;
  std::size_t _maxLine;
  std::string _pending;
  std::size_t _scanned = 0;  // of _pending, holding no line end
  bool _ended = false;
  bool _overlong = false;
};

}  // namespace coreview
