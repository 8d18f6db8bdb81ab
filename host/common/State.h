// What each participant shows, as the JSON state, the table and the checks of
// a script see it; and whether the observers are in step with the leader.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Script.h"
#include "vel/run/FrameRecord.h"
#include "vel/run/SessionCounters.h"

namespace vel {
class Participant;
}

namespace coreview {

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
  std::vector<vel::Notice> notices;  // in the order shown
  std::vector<unsigned int> modesInForce;
  long sent = 0;
  long received = 0;
  bool following = true;             // an observer's 3D views show the leader's cameras
  std::vector<CameraState> cameras;  // of its open windows, in layout order
  // Between processes: what its session dropped (none in one process).
  vel::SessionCounters counters;
  friend bool operator==(const ParticipantState&, const ParticipantState&) = default;

  const WindowState* Window(std::string_view iName) const;
  const WindowState* Current() const;
};

struct ReviewState {
  bool inStep = true;
  std::vector<ParticipantState> participants;  // the leader first
  std::vector<std::string> differences;        // why not in step
  const ParticipantState* Find(std::string_view iName) const;
};

// A list in the text form of expect, its first items only when it is long.
std::string ListSummary(const std::vector<std::string>& iItems);

// A participant's frame as it stands.
ParticipantState Capture(vel::Participant& iParticipant, bool iLeader);

// What the observers are to show of the leader's windows: the last one that
// was the leader's current window while it carried a collaboration id, with
// the selection and UI-active path that the leader had there.
struct SharedWindow {
  std::string name;
  std::string document;
  std::vector<std::string> selection;
  std::string uiActive;
  std::string workbench;
};
// Follows the leader from one state to the next. Nothing that the leader
// does in a private window is shared, in a private window of a shared
// document neither.
void TrackSharedWindow(const ReviewState& iState, std::optional<SharedWindow>& ioShared);

// Every observer shows the document of the leader's last shared current
// window, the leader's selection, UI-active path and workbench. While the
// leader works in a private window, they are the ones it left in the shared
// window, which the observers keep.
void ComputeInStep(ReviewState& ioState, const std::optional<SharedWindow>& iShared);

nlohmann::ordered_json ToJson(const ParticipantState& iState);
nlohmann::ordered_json ToJson(const ReviewState& iState);
// Writes ToJson(iState) to iFile (- for standard output); throws
// std::runtime_error when it cannot.
void WriteJsonFile(const std::string& iFile, const ReviewState& iState);
ParticipantState ParticipantFromJson(const nlohmann::json& iJson);  // throws nlohmann errors
ReviewState ReviewFromJson(const nlohmann::json& iJson);

// Fields that an expect names: a dotted path into a participant's JSON, with
// 1-based positions in lists ("windows.2.id"), a member of every element of a
// list of objects ("windows.id"), and "count" of a list. "" when the path is
// good, else why not.
std::string CheckField(std::string_view iField);
// Whether the field holds true or false (each of its items, for a list).
bool IsBooleanField(std::string_view iField);
// The fields that an expect may name, positions left out: "role",
// "windows", "windows.count", "windows.id", "messages.sent"...
std::vector<std::string> FieldNames();
// The field's value in the text form of expect; a list of objects shows each
// object (and an object taken by its position) its first member. Null when a
// position is out of range.
std::optional<Value> FieldValue(const ParticipantState& iState, std::string_view iField);

}  // namespace coreview
