// What a participant knows of the cameras of its windows' 3D views. The
// leader's own camera of a window is carried, while a co-review runs, to the
// observers' windows of the same name; an observer keeps the leader's last
// one and follows it unless it chose to look for itself, and keeps its own
// apart, so that following again brings the leader's back.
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
  using CameraMap = std::map<std::string, Camera, std::less<>>;

  // The participant's own camera of a window: kept, and handed to the
  // carrier when there is one (the leader's, while its co-review runs).
  void Move(const std::string& iWindow, const Camera& iCamera) {
    Keep(_own, iWindow, iCamera);
    if (_carrier) _carrier(iWindow, iCamera);
  }
  // The leader's camera of a window, on an observer.
  void FromLeader(const std::string& iWindow, const Camera& iCamera) {
    Keep(_leaders, iWindow, iCamera);
  }
  void SetCarrier(Carrier iCarrier) { _carrier = std::move(iCarrier); }

  // Observers follow the leader's cameras unless they stop; following again
  // brings the leader's last one back.
  bool Following() const { return _following; }
  void SetFollowing(bool iFollowing) {
    if (_following != iFollowing) ++_changes;
    _following = iFollowing;
  }

  // On record, by window name: the leader's last camera where one came (an
  // observer's shared windows), else the participant's own (the leader's, an
  // observer's private windows).
  CameraMap Cameras() const {
    CameraMap cameras = _leaders;
    cameras.insert(_own.begin(), _own.end());
    return cameras;
  }
  const Camera* Find(std::string_view iWindow) const {
    const Camera* leaders = In(_leaders, iWindow);
    return leaders ? leaders : In(_own, iWindow);
  }
  // The participant's own camera of a window, or null.
  const Camera* Own(std::string_view iWindow) const { return In(_own, iWindow); }
  // What the participant's view of a window shows: the camera on record
  // while it follows, its own when it looks for itself; null when it has
  // none of that kind.
  const Camera* Shown(std::string_view iWindow) const {
    return _following ? Find(iWindow) : Own(iWindow);
  }
  // Grows with every change: what a view shows is stale when it differs.
  unsigned long Changes() const { return _changes; }

 private:
  void Keep(CameraMap& ioCameras, const std::string& iWindow, const Camera& iCamera) {
    ioCameras.insert_or_assign(iWindow, iCamera);
    ++_changes;
  }
  static const Camera* In(const CameraMap& iCameras, std::string_view iWindow) {
    const auto found = iCameras.find(iWindow);
    return found == iCameras.end() ? nullptr : &found->second;
  }

  CameraMap _own;
  CameraMap _leaders;
  Carrier _carrier;
  bool _following = true;
  unsigned long _changes = 0;
};

}  // namespace vel
