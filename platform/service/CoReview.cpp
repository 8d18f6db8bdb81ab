#include "vel/service/CoReview.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>

#include "vel/frame/ObjectModel.h"

namespace vel {

struct EmbeddedCoReview::Member {
  std::unique_ptr<Participant> participant;
  std::unique_ptr<Seat> seat;
  Role role;
  // Its messenger of each class the wire has carried, by the name's place,
  // once found; found is false before.
  struct Receiver {
    VELIcoMessenger* messenger = nullptr;
    bool found = false;
  };
  std::vector<Receiver> receivers;
};

EmbeddedCoReview::EmbeddedCoReview(const DocumentLibrary& iLibrary, std::string iCoReviewId)
    : _library(iLibrary),
      _id(std::move(iCoReviewId)),
      _views(nullptr, [this](const std::string& iWindow, const Camera& iCamera) {
        CarryView(iWindow, iCamera);
      }) {}

EmbeddedCoReview::EmbeddedCoReview(const DocumentLibrary& iLibrary, RunLoop& iRunLoop,
                                   std::string iCoReviewId)
    : _library(iLibrary),
      _id(std::move(iCoReviewId)),
      _views(&iRunLoop, [this](const std::string& iWindow, const Camera& iCamera) {
        CarryView(iWindow, iCamera);
      }) {}

EmbeddedCoReview::~EmbeddedCoReview() {
  // Messengers go before the frames they are subscribed to.
  for (auto& member : _members) member->seat.reset();
  _members.clear();
}

Participant& EmbeddedCoReview::AddParticipant(std::string iName) {
  assert(!Find(iName) && "a participant of that name takes part already");
  auto member = std::make_unique<Member>();
  member->participant = std::make_unique<Participant>(std::move(iName), _library);
  member->role = _members.empty() ? Role::Leader : Role::Observer;
  if (_setup) _setup(*member->participant);
  if (member->role == Role::Leader) {
    auto leader = std::make_unique<LeaderSeat>(*member->participant, static_cast<Carrier&>(*this));
    _leader = leader.get();
    member->seat = std::move(leader);
  } else {
    member->seat = std::make_unique<Seat>(*member->participant);
  }
  _members.push_back(std::move(member));
  return *_members.back()->participant;
}

Participant& EmbeddedCoReview::Leader() const {
  assert(_leader && "the co-review has no participant");
  return _leader->Self();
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
  assert(false && "not a participant of this co-review");
  std::abort();
}

bool EmbeddedCoReview::Carries(const Member& iMember) const {
  return iMember.role == Role::Observer && (!_only || _only == &iMember);
}

Role EmbeddedCoReview::RoleOf(const Participant& iParticipant) const {
  return MemberOf(iParticipant).role;
}

MessengerSet& EmbeddedCoReview::MessengersOf(const Participant& iParticipant) const {
  return MemberOf(iParticipant).seat->Messengers();
}

bool EmbeddedCoReview::Active() const {
  return _leader && _leader->Active();
}

void EmbeddedCoReview::Start() {
  if (!_leader || _leader->Active()) return;
  _leader->Start(_id);
  for (auto& member : _members) {
    if (member->role != Role::Observer) continue;
    member->participant->SetCoReview(Leader().CoReview());
    rules::StartObserver(*member->participant);
  }
  Participant& leader = Leader();
  leader.View().SetCarrier([this, &leader](const std::string& iWindow, const Camera& iCamera) {
    if (rules::SharesWindow(leader, iWindow)) _views.Offer(iWindow, iCamera);
  });
  RunUntilIdle();
}

void EmbeddedCoReview::End() {
  if (!Active()) return;
  Leader().View().SetCarrier({});
  FlushViews();
  _leader->End();
  for (auto& member : _members)
    if (member->role == Role::Observer) rules::EndParticipant(*member->participant);
  RunUntilIdle();
}

void EmbeddedCoReview::Act(Participant& iParticipant, const std::function<void()>& iAction) {
  _acting = true;
  try {
    MemberOf(iParticipant).seat->Act(iAction);
  } catch (...) {
    _acting = false;
    throw;
  }
  _acting = false;
  RunUntilIdle();
}

void EmbeddedCoReview::Remove(Participant& iObserver) {
  assert(MemberOf(iObserver).role != Role::Leader && "the leader cannot leave the co-review");
  RunUntilIdle();
  if (Active()) rules::EndParticipant(iObserver);
  auto it = std::find_if(_members.begin(), _members.end(), [&](const auto& member) {
    return member->participant.get() == &iObserver;
  });
  {
    CurrentParticipantScope scope(&iObserver);
    (*it)->seat.reset();
  }
  _members.erase(it);
}

inline std::size_t EmbeddedCoReview::MessengerIndex(std::string_view iMessenger) {
  // Mostly the one carried last, by the messenger's own class name.
  if (!_lastCanonical.empty() && iMessenger.data() == _lastCanonical.data() &&
      iMessenger.size() == _lastCanonical.size())
    return _lastMessenger;
  std::size_t at = 0;
  while (at < _messengerNames.size() && _messengerNames[at] != iMessenger) ++at;
  if (at == _messengerNames.size()) _messengerNames.emplace_back(iMessenger);
  _lastMessenger = at;
  _lastCanonical = IsCanonicalName(iMessenger.data()) ? iMessenger : std::string_view();
  return at;
}

inline VELIcoMessenger* EmbeddedCoReview::ReceiverOf(Member& ioMember, std::size_t iIndex,
                                                     std::string_view iMessenger) {
  if (iIndex >= ioMember.receivers.size()) ioMember.receivers.resize(iIndex + 1);
  Member::Receiver& receiver = ioMember.receivers[iIndex];
  if (!receiver.found) receiver = {ioMember.seat->Receiver(iMessenger), true};
  return receiver.messenger;
}

inline EmbeddedCoReview::Delivery& EmbeddedCoReview::NextRecord(Delivery::Kind iKind) {
  if (_used == _wire.size()) _wire.push_back(std::make_unique<Delivery>());
  Delivery& record = *_wire[_used++];
  record.kind = iKind;
  // The room of a large message is not kept.
  constexpr std::size_t kKept = std::size_t{64} << 10;
  if (record.bytes.capacity() > kKept) std::string().swap(record.bytes);
  return record;
}

void EmbeddedCoReview::CarryMessage(std::string_view iMessenger, std::string_view iBytes) {
  _views.Flush();
  const std::size_t messenger = MessengerIndex(iMessenger);
  for (auto& member : _members) {
    if (!Carries(*member)) continue;
    Delivery& delivery = NextRecord(Delivery::Kind::Message);
    delivery.seat = member->seat.get();
    delivery.receiver = ReceiverOf(*member, messenger, iMessenger);
    delivery.bytes.assign(iBytes);
  }
}

void EmbeddedCoReview::CarryShare(const std::string& iDocument, const std::string& iWindow) {
  _views.Flush();
  for (auto& member : _members) {
    if (!Carries(*member)) continue;
    Delivery& delivery = NextRecord(Delivery::Kind::Share);
    delivery.to = member->participant.get();
    delivery.bytes = iDocument;
    delivery.window = iWindow;
  }
}

void EmbeddedCoReview::CarryView(const std::string& iWindow, const Camera& iCamera) {
  for (auto& member : _members) {
    if (!Carries(*member)) continue;
    Delivery& delivery = NextRecord(Delivery::Kind::View);
    delivery.to = member->participant.get();
    delivery.window = iWindow;
    delivery.camera = iCamera;
  }
  // Held cameras go when the throttle's time is up, outside any action.
  if (!_acting) RunUntilIdle();
}

void EmbeddedCoReview::FlushViews() {
  _views.Flush();
  RunUntilIdle();
}

void EmbeddedCoReview::RunUntilIdle() {
  struct Delivering {
    explicit Delivering(int& ioDepth) : depth(ioDepth) { ++depth; }
    Delivering(const Delivering&) = delete;
    Delivering& operator=(const Delivering&) = delete;
    ~Delivering() { --depth; }
    int& depth;
  } delivering(_delivering);
  while (_next < _used) {
    while (_next < _used) {
      const Delivery& next = *_wire[_next++];
      switch (next.kind) {
        case Delivery::Kind::Message:
          next.seat->Deliver(next.receiver, next.bytes);
          break;
        case Delivery::Kind::Share:
          rules::OpenShared(*next.to, next.bytes, next.window);
          break;
        case Delivery::Kind::View:
          next.to->View().FromLeader(next.window, next.camera);
          break;
      }
    }
    // Only the outermost call: a delivery under way still reads its record.
    if (_delivering == 1) _next = _used = 0;
    for (auto& member : _members) member->participant->CollectGarbage();
  }
}

void EmbeddedCoReview::Sync() {
  if (!Active()) return;
  _leader->Sync();
  RunUntilIdle();
}

void EmbeddedCoReview::Resync(Participant& iObserver) {
  const Member& member = MemberOf(iObserver);
  assert(member.role == Role::Observer && "only an observer is brought in step");
  if (!Active()) return;
  // What the others are owed goes to them first.
  FlushViews();
  _only = &member;
  try {
    _leader->Sync();
  } catch (...) {
    _only = nullptr;
    throw;
  }
  _only = nullptr;
  RunUntilIdle();
}

Participant& EmbeddedCoReview::Join(std::string iName) {
  assert(Active() && "no co-review is running");
  Participant& joiner = AddParticipant(std::move(iName));
  joiner.SetCoReview(Leader().CoReview());
  rules::StartObserver(joiner);
  rules::OpenForJoin(joiner, rules::SharedWindowsOf(Leader()));
  Sync();
  FlushViews();
  for (const auto& [window, camera] : Leader().View().Cameras())
    if (rules::SharesWindow(Leader(), window)) joiner.View().FromLeader(window, camera);
  return joiner;
}

}  // namespace vel
