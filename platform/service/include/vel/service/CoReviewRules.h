// The rules that every collaboration service follows, however it carries the
// messages: in one process or between processes. Both services call these,
// so that a co-review behaves the same whatever the transport.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vel/VELCollabServices.h"
#include "vel/VELInterfaces.h"
#include "vel/VELVar.h"
#include "vel/frame/Participant.h"

namespace vel {

// The messengers of one participant, one per component that has a factory,
// made through the catalogue.
class MessengerSet {
 public:
  explicit MessengerSet(Participant& iParticipant);
  MessengerSet(const MessengerSet&) = delete;
  MessengerSet& operator=(const MessengerSet&) = delete;
  ~MessengerSet();

  VELIcoMessenger* Find(std::string_view iComponent) const;
  const std::vector<std::pair<std::string, VELVar<VELIcoMessenger>>>& All() const {
    return _messengers;
  }

 private:
  std::vector<std::pair<std::string, VELVar<VELIcoMessenger>>> _messengers;
};

enum class Role { Leader, Observer };

namespace rules {

inline constexpr unsigned int kLeaderMode = 128;
inline constexpr unsigned int kObserverMode = 256;

// The messenger that the rules tell apart, by the name the module gives it:
// the window messenger, which alone speaks for a leader in a private space.
inline constexpr std::string_view kWindowMessenger = "VELAfrCollabFrmWindow";

// A co-review object with that id; the caller owns the reference.
VELIICoReview* NewCoReview(std::string iId);

// The window id that a participant's frame keeps on a window, or -1.
int WindowIdOf(VELFrmWindow* iWindow);
void SetWindowIdOf(VELFrmWindow* iWindow, int iValue);

// The restrictions of a role, put in force through the frame's own
// availability extension, which then keeps them while windows and
// workbenches change; and lifted again at the end.
void ApplyRoleMode(Participant& iParticipant, Role iRole);
void LiftRoleModes(Participant& iParticipant);

// The leader works in a private space: its current window was opened unshared.
bool InPrivateSpace(Participant& iLeader);
// Whether a message that the leader's messenger sends now is carried: in a
// private space (a private window of a shared document too) only the window
// messenger's, which tells the observers that the leader is away; nothing
// that the leader selects, edits, starts or switches to there.
bool Carried(Participant& iLeader, std::string_view iMessenger);

// Start on the leader: the start is published on its bus, every messenger
// gets its leader callbacks, the leader's restrictions are put in force.
// Answers the components whose AddLeaderCallbacks failed.
std::vector<std::string> StartLeader(Participant& iLeader, MessengerSet& iMessengers);
// Start on an observer, or a joiner: the start is published on its bus and
// the observer's restrictions are put in force.
void StartObserver(Participant& iObserver);
// After a leader action that changed its current window: asks the failed
// messengers again, keeping those that still fail.
void RetryLeaderCallbacks(Participant& iLeader, MessengerSet& iMessengers,
                          std::vector<std::string>& ioPending);
// ForceSynchro on every leader messenger; not on the window messenger while
// the leader works in a private window (numbering it would share it).
void ForceSynchro(Participant& iLeader, MessengerSet& iMessengers);
// The end on the leader's messengers: their callbacks are removed.
void EndLeader(Participant& iLeader, MessengerSet& iMessengers);
// The end on a participant: published on its bus, no co-review current any
// more, the restrictions of its role lifted.
void EndParticipant(Participant& iParticipant);

// A shared window of the leader as a joiner opens it.
struct SharedWindow {
  std::string document;
  std::string name;
  int id = -1;
  bool current = false;
  std::string digest = {};  // the leader's document's, when read from a file
  friend bool operator==(const SharedWindow&, const SharedWindow&) = default;
};
// The leader's shared windows in layout order, its current one last.
std::vector<SharedWindow> SharedWindowsOf(Participant& iLeader);
// A joiner opens them in that order; all but the current one are numbered as
// the leader numbered them, the current one by the forced synchronization
// that follows, through its awaited activation.
void OpenForJoin(Participant& iJoiner, const std::vector<SharedWindow>& iWindows);
// Whether the leader's window of that name is open and shared: only those
// carry its 3D view's camera.
bool SharesWindow(Participant& iLeader, std::string_view iWindow);
// A document share: right after the leader's OpenWindow of a shared window,
// the observer opens the same document in a window of the same name.
bool IsShared(VELFrmWindow& iWindow);
void OpenShared(Participant& iObserver, const std::string& iDocument, const std::string& iWindow);

}  // namespace rules
}  // namespace vel
