// The leader's cameras on their way to the observers: a view that turns sends
// a camera per mouse move, and the observers need no more than their screens
// show. At most one sending per interval (30 a second); what comes in between
// is held, the last camera of each window only, and goes when the interval
// is over, or before anything else the leader sends, so that the observers
// always end on the leader's last camera and in the leader's order.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "vel/frame/Camera.h"
#include "vel/service/RunLoop.h"

namespace vel {

class ViewThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  using Send = std::function<void(const std::string& iWindow, const Camera& iCamera)>;
  using Now = std::function<Clock::time_point()>;
  static constexpr std::chrono::milliseconds kInterval{33};

  // iRunLoop null: what is held waits for the next Flush. iNow tells the
  // time the interval is measured in.
  ViewThrottle(RunLoop* iRunLoop, Send iSend, std::chrono::milliseconds iInterval = kInterval,
               Now iNow = Clock::now);
  ViewThrottle(const ViewThrottle&) = delete;
  ViewThrottle& operator=(const ViewThrottle&) = delete;
  // What is still held is dropped: Flush first to send it.
  ~ViewThrottle();

  void Offer(const std::string& iWindow, const Camera& iCamera);
  // Sends what is held now.
  void Flush();
  bool Holding() const { return !_held.empty(); }

 private:
  RunLoop* _runLoop;
  Send _send;
  std::chrono::milliseconds _interval;
  Now _now;
  std::map<std::string, Camera> _held;
  // None before the first sending, which goes at once.
  std::optional<Clock::time_point> _lastSent;
  RunLoop::TimerId _timer = 0;
};

}  // namespace vel
