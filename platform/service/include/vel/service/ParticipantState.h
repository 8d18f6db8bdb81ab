// What a participant shows: its windows, selection, UI-active object,
// workbench, notices, modes and cameras, and what its session dropped. An
// observer reports it to the leader in its answers; the host prints it as its
// JSON state and checks it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vel/frame/FrameRecord.h"
#include "vel/service/SessionCounters.h"

namespace vel {

struct WindowState {
  std::string name;
  std::string document;
  int id = -1;
  bool isPrivate = false;  // opened as an unshared window
  friend bool operator==(const WindowState&, const WindowState&) = default;
};

// The camera of a window's 3D view: the leader's own, or on an observer the
// leader's last one; in its text form (vel::EncodeCamera).
struct CameraState {
  std::string window;
  std::string camera;
  friend bool operator==(const CameraState&, const CameraState&) = default;
};

struct ParticipantState {
  std::string name;
  std::string role;                  // "leader" or "observer"
  std::vector<WindowState> windows;  // layout order
  std::optional<std::string> currentWindow;
  std::vector<std::string> selection;  // set order
  std::string uiActive;
  std::string workbench;
  std::string workshop;
  int activateCommands = 0;
  std::vector<Notice> notices;  // in the order shown
  std::vector<unsigned int> modesInForce;
  long sent = 0;
  long received = 0;
  bool following = true;             // an observer's 3D views show the leader's cameras
  std::vector<CameraState> cameras;  // of its open windows, in layout order
  // Between processes: what its session dropped (none in one process).
  SessionCounters counters;
  friend bool operator==(const ParticipantState&, const ParticipantState&) = default;

  const WindowState* Window(std::string_view iName) const {
    for (const WindowState& window : windows)
      if (window.name == iName) return &window;
    return nullptr;
  }
  const WindowState* Current() const { return currentWindow ? Window(*currentWindow) : nullptr; }
};

}  // namespace vel
