#include "vel/run/CoReview.h"

#include <stdexcept>

#include "vel/VELInterfaces.h"

namespace vel {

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
  member->participant->SetOutbox([this, raw](std::string_view iMessenger, std::string_view iBytes) {
    Route(*raw, iMessenger, iBytes);
  });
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

void EmbeddedCoReview::Start() {
  if (_active || _members.empty()) return;
  _active = true;
  VELIICoReview* coReview = rules::NewCoReview(_id);
  for (auto& member : _members) member->participant->SetCoReview(coReview);
  coReview->Release();
  for (auto& member : _members) {
    if (member->role == Role::Leader)
      _pendingLeaderCallbacks = rules::StartLeader(*member->participant, *member->messengers);
    else
      rules::StartObserver(*member->participant);
  }
  RunUntilIdle();
}

void EmbeddedCoReview::End() {
  if (!_active) return;
  RunUntilIdle();
  Member& leader = MemberOf(Leader());
  rules::EndLeader(*leader.participant, *leader.messengers);
  for (auto& member : _members) rules::EndParticipant(*member->participant);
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
    if (_active && member.role == Role::Leader &&
        iParticipant.Layout().GetCurrentWindow() != before)
      rules::RetryLeaderCallbacks(iParticipant, *member.messengers, _pendingLeaderCallbacks);
  }
  RunUntilIdle();
}

void EmbeddedCoReview::Route(Member& iFrom, std::string_view iMessenger, std::string_view iBytes) {
  // Only the leader's messages are carried, and only during the co-review.
  if (!_active || iFrom.role != Role::Leader || !rules::Carried(*iFrom.participant, iMessenger))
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
  if (!_active || !rules::IsShared(iWindow)) return;
  for (auto& member : _members) {
    if (member->role != Role::Observer) continue;
    Participant* to = member->participant.get();
    _runLoop.Post([to, document = iWindow.GetDocument().Name(), window = iWindow.GetName()] {
      rules::OpenShared(*to, document, window);
    });
  }
}

void EmbeddedCoReview::RunUntilIdle() {
  while (_runLoop.RunUntilIdle() > 0)
    for (auto& member : _members) member->participant->CollectGarbage();
}

void EmbeddedCoReview::Sync() {
  if (!_active) return;
  Member& leader = MemberOf(Leader());
  rules::ForceSynchro(*leader.participant, *leader.messengers);
  RunUntilIdle();
}

Participant& EmbeddedCoReview::Join(std::string iName) {
  if (!_active) throw std::logic_error("no co-review is running");
  Participant& joiner = AddParticipant(std::move(iName));
  joiner.SetCoReview(Leader().CoReview());
  rules::StartObserver(joiner);
  rules::OpenForJoin(joiner, rules::SharedWindowsOf(Leader()));
  Sync();
  return joiner;
}

}  // namespace vel
