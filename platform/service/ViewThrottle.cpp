#include "vel/service/ViewThrottle.h"

#include <algorithm>
#include <utility>

namespace vel {

ViewThrottle::ViewThrottle(RunLoop* iRunLoop, Send iSend, std::chrono::milliseconds iInterval)
    : _runLoop(iRunLoop), _send(std::move(iSend)), _interval(iInterval) {}

ViewThrottle::~ViewThrottle() {
  if (_runLoop && _timer != 0) _runLoop->Cancel(_timer);
}

void ViewThrottle::Offer(const std::string& iWindow, const Camera& iCamera) {
  const Clock::time_point now = Clock::now();
  if (_held.empty() && (!_lastSent || now - *_lastSent >= _interval)) {
    _lastSent = now;
    _send(iWindow, iCamera);
    return;
  }
  _held.insert_or_assign(iWindow, iCamera);
  if (!_runLoop || _timer != 0) return;
  const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(_lastSent.value_or(now) +
                                                                          _interval - now);
  _timer = _runLoop->After(std::max(wait, std::chrono::milliseconds(0)), [this] {
    _timer = 0;
    Flush();
  });
}

void ViewThrottle::Flush() {
  if (_held.empty()) return;
  if (_runLoop && _timer != 0) {
    _runLoop->Cancel(_timer);
    _timer = 0;
  }
  _lastSent = Clock::now();
  for (auto& [window, camera] : std::exchange(_held, {})) _send(window, camera);
}

}  // namespace vel
