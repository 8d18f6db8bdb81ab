#include "vel/service/ViewThrottle.h"

#include <algorithm>
#include <utility>

namespace vel {

ViewThrottle::ViewThrottle(RunLoop* iRunLoop, Send iSend, std::chrono::milliseconds iInterval,
                           Now iNow)
    : _runLoop(iRunLoop), _send(std::move(iSend)), _interval(iInterval), _now(std::move(iNow)) {}

ViewThrottle::~ViewThrottle() {
  if (_runLoop && _timer != 0) _runLoop->Cancel(_timer);
}

void ViewThrottle::Offer(const std::string& iWindow, const Camera& iCamera) {
  const Clock::time_point now = _now();
  if (_held.empty() && (!_lastSent || now - *_lastSent >= _interval)) {
    _lastSent = now;
    _send(iWindow, iCamera);
    return;
  }
  _held.insert_or_assign(iWindow, iCamera);
  if (!_runLoop || _timer != 0) return;
  // Held only after a sending: due an interval after it.
  const Clock::time_point due = _lastSent ? *_lastSent + _interval : now;
  const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(due - now);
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
  _lastSent = _now();
  for (auto& [window, camera] : std::exchange(_held, {})) _send(window, camera);
}

}  // namespace vel
