// What each participant shows, as the JSON state, the table and the checks of
// a script see it; who takes part and how; and whether the observers are in
// step with the leader.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Script.h"
#include "vel/frame/FrameRecord.h"
#include "vel/frame/Status.h"
#include "vel/service/SessionCounters.h"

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

// A participant as this process knows of it: the who command's line, and an
// entry of the JSON state's presence, which the studio's panel shows.
struct PresenceEntry {
  std::string name;
  std::string role;  // "leader" or "observer"
  // "this process", "in this process" (one process holds them all),
  // "connected", "away", "left"; the leader as an observer hears it:
  // "connected", "silent", "left" once the session is over, or "awaited"
  // before it was heard.
  std::string connection;
  std::optional<std::chrono::milliseconds> lastHeard;  // how long ago; none within this process
  // Observers that take part, once known; brought in step and not yet shown
  // to have applied it: catching up, and not in step.
  std::optional<bool> inStep;
  bool catchingUp = false;
  friend bool operator==(const PresenceEntry&, const PresenceEntry&) = default;
};

struct PresenceState {
  std::string session;                      // the co-review's id
  std::string leader;                       // the leader's name
  std::string self;                         // this process's participant
  std::string server;                       // connected to, without user information; "" while not
  std::vector<PresenceEntry> participants;  // the leader first, those gone included
  friend bool operator==(const PresenceState&, const PresenceState&) = default;
};

// What an observer shows apart from the leader's last shared window.
enum class Apart { Document, Selection, UIActive, Workbench };
struct ObserverApart {
  std::string observer;
  Apart what;
  std::string leaders;  // what the leader shows: for a document, its name
  friend bool operator==(const ObserverApart&, const ObserverApart&) = default;
};

struct ReviewState {
  bool inStep = true;
  std::vector<ParticipantState> participants;  // the leader first
  std::vector<std::string> differences;        // why not in step
  std::vector<std::string> outOfStep;          // the observers that differ
  std::vector<ObserverApart> apart;            // what they differ in, in that order
  // Between processes: who takes part, those catching up counted out of step.
  std::optional<PresenceState> presence;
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
// leader works in a private window, the selection and UI-active path are the
// ones it left in the shared window, which the observers keep. With a
// presence, every observer that takes part counts: one catching up (or whose
// state is not in yet) is not in step, and a leader without observers is told
// so; each entry is given its verdict.
void ComputeInStep(ReviewState& ioState, const std::optional<SharedWindow>& iShared);

// The presence of the state, or, in one process, every participant there.
PresenceState ShownPresence(const ReviewState& iState);

nlohmann::ordered_json ToJson(const ParticipantState& iState);
nlohmann::ordered_json ToJson(const PresenceState& iPresence);
// With its "presence" when it has one.
nlohmann::ordered_json ToJson(const ReviewState& iState);
// Writes the JSON to iFile (- for standard output); fails "FILE: cannot be
// written (cause)" when it cannot.
vel::Status WriteJsonFile(const std::string& iFile, const nlohmann::ordered_json& iJson);
vel::Status WriteJsonFile(const std::string& iFile, const ReviewState& iState);
ParticipantState ParticipantFromJson(const nlohmann::json& iJson);  // throws nlohmann errors
PresenceState PresenceFromJson(const nlohmann::json& iJson);
ReviewState ReviewFromJson(const nlohmann::json& iJson);

// Fields that an expect names: a dotted path into a participant's JSON, with
// 1-based positions in lists ("windows.2.id"), a member of every element of a
// list of objects ("windows.id"), and "count" of a list. Bad input when the
// path names no field, saying why.
vel::Status CheckField(std::string_view iField);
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
