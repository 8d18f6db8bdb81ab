// A participant's place in a co-review, whatever carries its messages: its
// messengers, its own actions, and the delivery of what the leader sent it.
// The leader's seat adds the co-review's start and end, forced
// synchronizations, and the outbox that hands what its messengers send, and
// the documents it shares, to a carrier. The embedded service and the session
// service over NATS both seat their participants so.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vel/frame/Participant.h"
#include "vel/service/CoReviewRules.h"

namespace vel {

class Seat {
 public:
  // Makes the participant's messengers through the catalogue.
  explicit Seat(Participant& iSelf);
  Seat(const Seat&) = delete;
  Seat& operator=(const Seat&) = delete;
  // The messengers go, the participant current, before the frame they follow.
  virtual ~Seat();

  Participant& Self() const { return _self; }
  MessengerSet& Messengers() const { return *_messengers; }

  // Runs the participant's own action with it current; what the frame was
  // handed for destruction goes once the action has ended.
  virtual void Act(const std::function<void()>& iAction);
  // A message from the leader, to this participant's messenger of that class.
  void Deliver(std::string_view iMessenger, std::string_view iBytes) {
    Deliver(Receiver(iMessenger), iBytes);
  }
  // The messenger of that class, or null: a carrier that delivers many
  // messages to one messenger finds it once.
  VELIcoMessenger* Receiver(std::string_view iMessenger) const {
    return _messengers->Find(iMessenger);
  }
  // A message from the leader, to that messenger of this participant's
  // (Receiver's answer; null: it has none of the class).
  void Deliver(VELIcoMessenger* iReceiver, std::string_view iBytes);

 private:
  Participant& _self;
  std::unique_ptr<MessengerSet> _messengers;
};

class LeaderSeat final : public Seat {
 public:
  // Where the leader's messages and document shares go: to the observers of
  // this process, or onto the wire.
  class Carrier {
   public:
    virtual ~Carrier() = default;
    virtual void CarryMessage(std::string_view iMessenger, std::string_view iBytes) = 0;
    // Right after the window messages of the window's opening, so that each
    // observer's new window takes the id that its awaited activation brings.
    virtual void CarryShare(const std::string& iDocument, const std::string& iWindow) = 0;
    // Before the observers are brought in step with a leader back from a
    // private space (what they need before the forced synchronization).
    virtual void BeforeCatchUp() {}
  };

  // iCarrier must outlive the seat.
  LeaderSeat(Participant& iSelf, Carrier& iCarrier);
  ~LeaderSeat() override;

  bool Active() const { return _active; }
  // The leader publishes and its messengers get their leader callbacks;
  // iAnnounce runs once the co-review is current here and before anything
  // the messengers send.
  void Start(std::string iCoReviewId, const std::function<void()>& iAnnounce = {});
  // The leader's callbacks are removed, then iAnnounce runs, then the end is
  // published here and the leader's restrictions are lifted.
  void End(const std::function<void()>& iAnnounce = {});
  // ForceSynchro on every messenger, while the co-review runs.
  void Sync();
  // After an action that changed the current window, the messengers whose
  // leader callbacks failed are asked again; after one that brought the
  // leader back from a private space where it did what was withheld, every
  // messenger synchronizes the observers.
  void Act(const std::function<void()>& iAction) override;

 private:
  Carrier& _carrier;
  bool _active = false;
  // Something the leader did in a private space was not carried.
  bool _withheld = false;
  std::vector<std::string> _pendingLeaderCallbacks;
};

}  // namespace vel
