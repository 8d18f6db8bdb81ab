#include "vel/run/CoReview.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <stdexcept>

#include "objectmodel/PlatformMeta.h"
#include "vel/VELCommandHeader.h"
#include "vel/VELInterfaces.h"
#include "vel/VELString.h"
#include "vel/run/ObjectModel.h"

namespace vel {
namespace {

constexpr unsigned int kLeaderMode = 128;
constexpr unsigned int kObserverMode = 256;

// Messengers whose messages describe what the leader's current editor holds.
constexpr std::string_view kWindowMessenger = "VELAfrCollabFrmWindow";
constexpr std::string_view kEditorContent[] = {"VELAfrCollabSelection", "VELAfrCollabUIActivation"};

class CoReviewObject final : public VELIICoReview {
 public:
  explicit CoReviewObject(std::string iId) : _id(std::move(iId)) {}
  const char* GetCoReviewId() override { return _id.c_str(); }

 private:
  std::string _id;
};

// The window id that a participant's frame keeps on a window, or -1.
int WindowIdOf(VELFrmWindow* iWindow) {
  void* answer = nullptr;
  if (FAILED(iWindow->QueryInterface(IID_VELIAfrWindowId, &answer)) || !answer) return -1;
  auto* id = static_cast<VELIAfrWindowId*>(answer);
  const int value = id->GetWindowId();
  id->Release();
  return value;
}

void SetWindowIdOf(VELFrmWindow* iWindow, int iValue) {
  void* answer = nullptr;
  if (FAILED(iWindow->QueryInterface(IID_VELIAfrWindowId, &answer)) || !answer) return;
  auto* id = static_cast<VELIAfrWindowId*>(answer);
  id->SetWindowId(iValue);
  id->Release();
}

// The restrictions of a role, put in force through the frame's own
// availability extension, which then keeps them while windows and workbenches
// change.
void ApplyRoleMode(Participant& iParticipant, Role iRole) {
  CurrentParticipantScope scope(&iParticipant);
  void* answer = nullptr;
  if (FAILED(iParticipant.Frame().QueryInterface(IID_VELIAfrCommandHeadersAvailability, &answer)) ||
      !answer)
    return;
  auto* availability = static_cast<VELIAfrCommandHeadersAvailability*>(answer);
  availability->ApplyCommandHeadersAvailability(iRole == Role::Leader ? kLeaderMode : kObserverMode);
  availability->Release();
}

// The leader works in a private space: its current window was opened unshared.
bool InPrivateSpace(Participant& iLeader) {
  VELFrmWindow* window = iLeader.Layout().GetCurrentWindow();
  return window && !window->IsCollaborated();
}

// Whether the leader's current editor edits a document that no shared window
// shows: its selection and UI-active object are then its private business.
bool EditsPrivateDocument(Participant& iLeader) {
  VELFrmWindow* window = iLeader.Layout().GetCurrentWindow();
  return window && !iLeader.Layout().IsShared(window->GetDocument());
}

}  // namespace

MessengerSet::MessengerSet(Participant& iParticipant) {
  CurrentParticipantScope scope(&iParticipant);
  for (const std::string& component : ComponentsWithFactory())
    if (VELIcoMessenger* messenger = CreateMessenger(component))
      _messengers.emplace_back(component, messenger);
}

MessengerSet::~MessengerSet() {
  for (auto it = _messengers.rbegin(); it != _messengers.rend(); ++it) it->second->Release();
}

VELIcoMessenger* MessengerSet::Find(std::string_view iComponent) const {
  for (const auto& [component, messenger] : _messengers)
    if (component == iComponent) return messenger;
  return nullptr;
}

struct EmbeddedCoReview::Member {
  std::unique_ptr<Participant> participant;
  std::unique_ptr<MessengerSet> messengers;
  Role role;
};

EmbeddedCoReview::EmbeddedCoReview(const DocumentLibrary& iLibrary, RunLoop& iRunLoop,
                                   std::string iCoReviewId)
    : _library(iLibrary), _runLoop(iRunLoop), _id(std::move(iCoReviewId)) {}

EmbeddedCoReview::~EmbeddedCoReview() {
  // Messengers go before the frames they are subscribed to.
  for (auto& member : _members) {
    CurrentParticipantScope scope(member->participant.get());
    member->messengers.reset();
  }
  _members.clear();
}

Participant& EmbeddedCoReview::AddParticipant(std::string iName) {
  if (Find(iName)) throw std::invalid_argument("participant '" + iName + "' exists already");
  auto member = std::make_unique<Member>();
  member->participant = std::make_unique<Participant>(std::move(iName), _library);
  member->role = _members.empty() ? Role::Leader : Role::Observer;
  if (_setup) _setup(*member->participant);
  Member* raw = member.get();
  member->participant->SetOutbox(
      [this, raw](std::string_view iMessenger, std::string_view iBytes) { Route(*raw, iMessenger, iBytes); });
  member->messengers = std::make_unique<MessengerSet>(*member->participant);
  if (member->role == Role::Leader)
    member->participant->SetWindowOpenedListener([this](VELFrmWindow& iWindow) { Share(iWindow); });
  _members.push_back(std::move(member));
  return *_members.back()->participant;
}

Participant& EmbeddedCoReview::Leader() const {
  if (_members.empty()) throw std::logic_error("the co-review has no participant");
  return *_members.front()->participant;
}

std::vector<Participant*> EmbeddedCoReview::Participants() const {
  std::vector<Participant*> participants;
  for (const auto& member : _members) participants.push_back(member->participant.get());
  return participants;
}

Participant* EmbeddedCoReview::Find(std::string_view iName) const {
  for (const auto& member : _members)
    if (member->participant->Name() == iName) return member->participant.get();
  return nullptr;
}

EmbeddedCoReview::Member& EmbeddedCoReview::MemberOf(const Participant& iParticipant) const {
  for (const auto& member : _members)
    if (member->participant.get() == &iParticipant) return *member;
  throw std::invalid_argument("not a participant of this co-review");
}

Role EmbeddedCoReview::RoleOf(const Participant& iParticipant) const {
  return MemberOf(iParticipant).role;
}

MessengerSet& EmbeddedCoReview::MessengersOf(const Participant& iParticipant) const {
  return *MemberOf(iParticipant).messengers;
}

void EmbeddedCoReview::Publish(Member& iMember, VELNotification* iNotification, const char* iEvent) {
  CurrentParticipantScope scope(iMember.participant.get());
  iMember.participant->ApplicationBus().DispatchCallbacks(iEvent, nullptr, iNotification);
}

void EmbeddedCoReview::Start() {
  if (_active || _members.empty()) return;
  _active = true;
  auto* coReview = new CoReviewObject(_id);
  for (auto& member : _members) member->participant->SetCoReview(coReview);
  coReview->Release();
  for (auto& member : _members) {
    if (member->role == Role::Leader) {
      auto* notification = new VELCollabCoreviewStartPublishNotif();
      Publish(*member, notification, VELCollabCoreviewStartPublishNotif::ClassName());
      notification->Release();
      CurrentParticipantScope scope(member->participant.get());
      _pendingLeaderCallbacks.clear();
      for (const auto& [component, messenger] : member->messengers->All())
        if (FAILED(messenger->AddLeaderCallbacks())) _pendingLeaderCallbacks.push_back(component);
    } else {
      auto* notification = new VELCollabCoreviewStartListenNotif();
      Publish(*member, notification, VELCollabCoreviewStartListenNotif::ClassName());
      notification->Release();
    }
    ApplyRoleMode(*member->participant, member->role);
  }
  RunUntilIdle();
}

void EmbeddedCoReview::End() {
  if (!_active) return;
  RunUntilIdle();
  {
    Member& leader = MemberOf(Leader());
    CurrentParticipantScope scope(leader.participant.get());
    for (const auto& [component, messenger] : leader.messengers->All())
      messenger->RemoveLeaderCallbacks();
  }
  for (auto& member : _members) {
    auto* notification = new VELCollabCoreviewEndNotif();
    Publish(*member, notification, VELCollabCoreviewEndNotif::ClassName());
    notification->Release();
    member->participant->SetCoReview(nullptr);
    // The restrictions of every role end with the co-review.
    CurrentParticipantScope scope(member->participant.get());
    for (unsigned int mode : std::set<unsigned int>(member->participant->modesInForce))
      VELAfrApplyHeaderAvailability(mode, 0, nullptr, VELString());
  }
  _active = false;
  _pendingLeaderCallbacks.clear();
  RunUntilIdle();
}

void EmbeddedCoReview::Act(Participant& iParticipant, const std::function<void()>& iAction) {
  Member& member = MemberOf(iParticipant);
  {
    CurrentParticipantScope scope(&iParticipant);
    VELFrmWindow* before = iParticipant.Layout().GetCurrentWindow();
    iAction();
    if (_active && member.role == Role::Leader && iParticipant.Layout().GetCurrentWindow() != before)
      RetryLeaderCallbacks();
  }
  RunUntilIdle();
}

void EmbeddedCoReview::RetryLeaderCallbacks() {
  Member& leader = MemberOf(Leader());
  std::erase_if(_pendingLeaderCallbacks, [&](const std::string& iComponent) {
    VELIcoMessenger* messenger = leader.messengers->Find(iComponent);
    return !messenger || SUCCEEDED(messenger->AddLeaderCallbacks());
  });
}

void EmbeddedCoReview::Route(Member& iFrom, std::string_view iMessenger, std::string_view iBytes) {
  // Only the leader's messages are carried, and only during the co-review.
  if (!_active || iFrom.role != Role::Leader) return;
  // What a private editor holds stays private: observers keep the selection
  // and UI-active object of the leader's last shared window.
  if (EditsPrivateDocument(*iFrom.participant) &&
      std::find(std::begin(kEditorContent), std::end(kEditorContent), iMessenger) !=
          std::end(kEditorContent))
    return;
  for (auto& member : _members) {
    if (member->role != Role::Observer) continue;
    Member* to = member.get();
    _runLoop.Post([to, messenger = std::string(iMessenger), bytes = std::string(iBytes)] {
      CurrentParticipantScope scope(to->participant.get());
      if (VELIcoMessenger* receiver = to->messengers->Find(messenger)) {
        ++to->participant->Record().messagesReceived;
        receiver->ReceiveMessage(bytes.data(), static_cast<int>(bytes.size()));
      }
      to->participant->CollectGarbage();
    });
  }
}

void EmbeddedCoReview::Share(VELFrmWindow& iWindow) {
  // Right after the window messages of its opening, so that each observer's
  // new window takes the id that its awaited activation brings.
  if (!_active || !iWindow.IsCollaborated()) return;
  for (auto& member : _members) {
    if (member->role != Role::Observer) continue;
    Participant* to = member->participant.get();
    _runLoop.Post([to, document = iWindow.GetDocument().Name(), window = iWindow.GetName()] {
      CurrentParticipantScope scope(to);
      to->nextWindowCollaborated = true;
      to->Layout().OpenWindow(to->LoadDocument(document), window);
      to->CollectGarbage();
    });
  }
}

void EmbeddedCoReview::RunUntilIdle() {
  while (_runLoop.RunUntilIdle() > 0)
    for (auto& member : _members) member->participant->CollectGarbage();
}

void EmbeddedCoReview::Sync() {
  if (!_active) return;
  {
    Member& leader = MemberOf(Leader());
    CurrentParticipantScope scope(leader.participant.get());
    // In a private space there is no shared window to bring the observers to:
    // numbering the private window would share it behind the leader's back.
    const bool privateSpace = InPrivateSpace(*leader.participant);
    for (const auto& [component, messenger] : leader.messengers->All())
      if (!privateSpace || component != kWindowMessenger) messenger->ForceSynchro();
  }
  RunUntilIdle();
}

Participant& EmbeddedCoReview::Join(std::string iName) {
  if (!_active) throw std::logic_error("no co-review is running");
  Participant& joiner = AddParticipant(std::move(iName));
  joiner.SetCoReview(Leader().CoReview());
  {
    auto* notification = new VELCollabCoreviewStartListenNotif();
    Publish(MemberOf(joiner), notification, VELCollabCoreviewStartListenNotif::ClassName());
    notification->Release();
  }
  ApplyRoleMode(joiner, Role::Observer);
  // The leader's shared windows, its current one last: the forced
  // synchronization then numbers the joiner's current window, and the service
  // numbers the others as the leader did.
  Participant& leader = Leader();
  std::vector<VELFrmWindow*> shared;
  for (VELFrmWindow* window : leader.Layout().GetWindowList(0, 0))
    if (window->IsCollaborated() && window != leader.Layout().GetCurrentWindow())
      shared.push_back(window);
  VELFrmWindow* current = leader.Layout().GetCurrentWindow();
  if (current && current->IsCollaborated()) shared.push_back(current);
  {
    CurrentParticipantScope scope(&joiner);
    for (VELFrmWindow* window : shared) {
      joiner.nextWindowCollaborated = true;
      VELFrmWindow* opened =
          joiner.Layout().OpenWindow(joiner.LoadDocument(window->GetDocument().Name()), window->GetName());
      if (window != current) {
        int id = 0;
        {
          CurrentParticipantScope leaderScope(&leader);
          id = WindowIdOf(window);
        }
        SetWindowIdOf(opened, id);
      }
    }
  }
  Sync();
  return joiner;
}

}  // namespace vel
