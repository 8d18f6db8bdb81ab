// What a participant knows of the cameras of its windows' 3D views. The
// leader's own camera of a window is carried, while a co-review runs, to the
// observers' windows of the same name; an observer keeps the leader's last
// one and follows it unless it chose to look for itself.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "vel/frame/Camera.h"

namespace vel {

class ViewFollow {
 public:
  using Carrier = std::function<void(const std::string& iWindow, const Camera& iCamera)>;

  // The participant's own camera of a window: kept, and handed to the
  // carrier when there is one (the leader's, while its co-review runs).
  void Move(const std::string& iWindow, const Camera& iCamera) {
    Keep(iWindow, iCamera);
    if (_carrier) _carrier(iWindow, iCamera);
  }
  // The leader's camera of a window, on an observer.
  void FromLeader(const std::string& iWindow, const Camera& iCamera) { Keep(iWindow, iCamera); }
  void SetCarrier(Carrier iCarrier) { _carrier = std::move(iCarrier); }

  // Observers follow the leader's cameras unless they stop; following again
  // brings the leader's last one back.
  bool Following() const { return _following; }
  void SetFollowing(bool iFollowing) {
    if (_following != iFollowing) ++_changes;
    _following = iFollowing;
  }

  // By window name: the participant's own (leader) or the leader's last (observer).
  const std::map<std::string, Camera, std::less<>>& Cameras() const { return _cameras; }
  const Camera* Find(std::string_view iWindow) const {
    const auto found = _cameras.find(iWindow);
    return found == _cameras.end() ? nullptr : &found->second;
  }
  // Grows with every change: what a view shows is stale when it differs.
  unsigned long Changes() const { return _changes; }

 private:
  void Keep(const std::string& iWindow, const Camera& iCamera) {
    _cameras.insert_or_assign(iWindow, iCamera);
    ++_changes;
  }

  std::map<std::string, Camera, std::less<>> _cameras;
  Carrier _carrier;
  bool _following = true;
  unsigned long _changes = 0;
};

}  // namespace vel
