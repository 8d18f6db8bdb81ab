#include "vel/service/Seat.h"

#include "vel/VELFrmLayout.h"
#include "vel/VELVar.h"

namespace vel {

Seat::Seat(Participant& iSelf) : _self(iSelf), _messengers(std::make_unique<MessengerSet>(iSelf)) {}

Seat::~Seat() {
  CurrentParticipantScope scope(&_self);
  _messengers.reset();
}

void Seat::Act(const std::function<void()>& iAction) {
  CurrentParticipantScope scope(&_self);
  iAction();
  _self.CollectGarbage();
}

void Seat::Deliver(VELIcoMessenger* iReceiver, std::string_view iBytes) {
  CurrentParticipantScope scope(&_self);
  if (iReceiver) {
    ++_self.Record().messagesReceived;
    iReceiver->ReceiveMessage(iBytes.data(), static_cast<int>(iBytes.size()));
  }
  _self.CollectGarbage();
}

LeaderSeat::LeaderSeat(Participant& iSelf, Carrier& iCarrier) : Seat(iSelf), _carrier(iCarrier) {
  // Only the leader's messages are carried, and only during the co-review;
  // what it does in a private space stays private.
  iSelf.SetOutbox([this](std::string_view iMessenger, std::string_view iBytes) {
    if (!_active) return;
    if (rules::Carried(Self(), iMessenger))
      _carrier.CarryMessage(iMessenger, iBytes);
    else
      _withheld = true;
  });
  iSelf.SetWindowOpenedListener([this](VELFrmWindow& iWindow) {
    if (_active && rules::IsShared(iWindow))
      _carrier.CarryShare(iWindow.GetDocument().Name(), iWindow.GetName());
  });
}

LeaderSeat::~LeaderSeat() {
  Self().SetOutbox(nullptr);
  Self().SetWindowOpenedListener(nullptr);
}

void LeaderSeat::Start(std::string iCoReviewId, const std::function<void()>& iAnnounce) {
  if (_active) return;
  _active = true;
  const VELVar<VELIICoReview> coReview(rules::NewCoReview(std::move(iCoReviewId)));
  Self().SetCoReview(coReview.Get());
  if (iAnnounce) iAnnounce();
  _pendingLeaderCallbacks = rules::StartLeader(Self(), Messengers());
}

void LeaderSeat::End(const std::function<void()>& iAnnounce) {
  if (!_active) return;
  rules::EndLeader(Self(), Messengers());
  if (iAnnounce) iAnnounce();
  rules::EndParticipant(Self());
  _active = false;
  _withheld = false;
  _pendingLeaderCallbacks.clear();
}

void LeaderSeat::Sync() {
  if (_active) rules::ForceSynchro(Self(), Messengers());
}

void LeaderSeat::Act(const std::function<void()>& iAction) {
  CurrentParticipantScope scope(&Self());
  VELFrmWindow* before = Self().Layout().GetCurrentWindow();
  iAction();
  if (_active && !_pendingLeaderCallbacks.empty() && Self().Layout().GetCurrentWindow() != before)
    rules::RetryLeaderCallbacks(Self(), Messengers(), _pendingLeaderCallbacks);
  if (_active && _withheld && !rules::InPrivateSpace(Self())) {
    _withheld = false;
    _carrier.BeforeCatchUp();
    rules::ForceSynchro(Self(), Messengers());
  }
  Self().CollectGarbage();
}

}  // namespace vel
