// Lines of a program's input, read as they come: a program whose run loop
// goes on while it waits for what a person types (or a pipe brings) takes
// each line once it is whole, without blocking longer than it asks.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace coreview {

class LineReader {
 public:
  explicit LineReader(int iFd);

  // The next whole line, without its end, once there is one within iWait;
  // at the end of the input, what is left of a last line without its end.
  std::optional<std::string> Next(std::chrono::milliseconds iWait);
  // The input has ended and every line of it was given.
  bool Ended() const { return _ended && _pending.empty(); }

 private:
  std::optional<std::string> TakeLine();

  int _fd;
  std::string _pending;
  bool _ended = false;
};

}  // namespace coreview
