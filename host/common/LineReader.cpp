#include "LineReader.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace coreview {

LineReader::LineReader(int iFd, std::size_t iMaxLine) : _fd(iFd), _maxLine(iMaxLine) {}

std::optional<std::string> LineReader::TakeLine() {
  const std::size_t end = _pending.find('\n', _scanned);
  if (end == std::string::npos) {
    _scanned = _pending.size();
    if (!_ended || _pending.empty()) return std::nullopt;
    _scanned = 0;
    return std::exchange(_pending, std::string());
  }
  std::string line = _pending.substr(0, end);
  _pending.erase(0, end + 1);
  _scanned = 0;
  return line;
}

std::optional<std::string> LineReader::Next(std::chrono::milliseconds iWait) {
  if (std::optional<std::string> line = TakeLine()) return line;
  if (_ended) return std::nullopt;
  pollfd input{_fd, POLLIN, 0};
  const int ready = poll(&input, 1, static_cast<int>(iWait.count()));
  if (ready == 0 || (ready < 0 && errno == EINTR)) return std::nullopt;
  char buffer[65536];
  // An input that cannot be polled or read any more has ended.
  const ssize_t got = ready < 0 ? -1 : read(_fd, buffer, sizeof buffer);
  if (got < 0 && errno == EINTR) return std::nullopt;
  if (got <= 0)
    _ended = true;
  else
    _pending.append(buffer, static_cast<std::size_t>(got));
  std::optional<std::string> line = TakeLine();
  if (!line && _pending.size() > _maxLine) {
    _overlong = _ended = true;
    _pending.clear();
    _scanned = 0;
  }
  return line;
}

}  // namespace coreview
