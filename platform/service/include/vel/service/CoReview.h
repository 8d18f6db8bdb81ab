// The collaboration service of embedded mode: a leader and observers in one
// process, their messengers made through the catalogue, messages carried by
// an in-process wire from the leader's messengers to the same messenger class
// on every observer, and the documents the leader shares opened on the
// observers. Like a network, the wire delivers after the action that sent,
// in send order, making each receiver current first (no delivery nested in a
// send); unlike one, every call below has delivered what it caused before it
// returns. It never runs the run loop.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vel/VELInterfaces.h"
#include "vel/frame/Camera.h"
#include "vel/frame/Participant.h"
#include "vel/service/CoReviewRules.h"
#include "vel/service/RunLoop.h"
#include "vel/service/Seat.h"
#include "vel/service/ViewThrottle.h"

namespace vel {

class EmbeddedCoReview final : LeaderSeat::Carrier {
 public:
  explicit EmbeddedCoReview(const DocumentLibrary& iLibrary, std::string iCoReviewId = "review");
  // The run loop times the leader's cameras that the throttle held; without
  // it they wait for the next delivery or FlushViews.
  EmbeddedCoReview(const DocumentLibrary& iLibrary, RunLoop& iRunLoop,
                   std::string iCoReviewId = "review");
  EmbeddedCoReview(const EmbeddedCoReview&) = delete;
  EmbeddedCoReview& operator=(const EmbeddedCoReview&) = delete;
  ~EmbeddedCoReview() override;

  // The first participant added leads. The name is not taken yet.
  Participant& AddParticipant(std::string iName);
  // Runs on each participant as it is added, before it takes any part in the
  // co-review (a joiner before it opens the shared documents): the host's
  // settings of a frame that every participant must share.
  void SetParticipantSetup(std::function<void(Participant&)> iSetup) { _setup = std::move(iSetup); }
  // Once a participant was added.
  Participant& Leader() const;
  std::vector<Participant*> Participants() const;
  Participant* Find(std::string_view iName) const;
  // Of a participant of this co-review only.
  Role RoleOf(const Participant& iParticipant) const;
  MessengerSet& MessengersOf(const Participant& iParticipant) const;

  // Starts the co-review: the leader publishes, the observers listen, the
  // leader's messengers get their leader callbacks, and each participant's
  // frame puts the restrictions of its role in force.
  void Start();
  // Ends it: the leader's callbacks are removed, the end is published, and
  // every frame lifts the restrictions in force.
  void End();
  bool Active() const;

  // Runs a participant's own action, then delivers what it caused.
  void Act(Participant& iParticipant, const std::function<void()>& iAction);
  // ForceSynchro on every leader messenger; not on the window messenger while
  // the leader works in a private window.
  void Sync();
  // The same forced synchronization for one observer only: it is brought in
  // step with the leader, and the others keep what they show.
  void Resync(Participant& iObserver);
  // A new observer joins a running co-review (only while one runs): it opens
  // the leader's shared documents, then the leader synchronizes.
  Participant& Join(std::string iName);
  // An observer leaves: what was sent to it is delivered first, then it ends
  // its part in the co-review and goes. The leader cannot leave.
  void Remove(Participant& iObserver);

  // Delivers every message and document share the wire holds.
  void RunUntilIdle();
  // Delivers the leader's cameras that the throttle holds.
  void FlushViews();

 private:
  struct Member;
  // What the wire holds: a leader's message for one observer's seat, a
  // document share to open on one observer, or the leader's camera for one.
  struct Delivery {
    enum class Kind { Message, Share, View } kind = Kind::Message;
    Seat* seat = nullptr;  // a message, for this seat's messenger (null: none of the class)
    VELIcoMessenger* receiver = nullptr;
    Participant* to = nullptr;  // a share of the document in bytes, or a view
    std::string bytes;
    std::string window;
    Camera camera;
  };
  Member& MemberOf(const Participant& iParticipant) const;
  // Whether what the leader carries now goes to the member.
  bool Carries(const Member& iMember) const;
  void CarryMessage(std::string_view iMessenger, std::string_view iBytes) override;
  void CarryShare(const std::string& iDocument, const std::string& iWindow) override;
  void CarryView(const std::string& iWindow, const Camera& iCamera);
  // The place of a messenger class name among those the wire has carried.
  std::size_t MessengerIndex(std::string_view iMessenger);
  // The member's messenger of the class at that place, found once.
  static VELIcoMessenger* ReceiverOf(Member& ioMember, std::size_t iIndex,
                                     std::string_view iMessenger);
  // The next record of the wire, one used before when there is one.
  Delivery& NextRecord(Delivery::Kind iKind);

  const DocumentLibrary& _library;
  std::string _id;
  std::vector<std::unique_ptr<Member>> _members;
  LeaderSeat* _leader = nullptr;
  // The records in send order, _next the first not delivered, _used the end.
  // Records stay where they are while they are delivered, and are used again,
  // with the room of their bytes, once everything is delivered.
  std::vector<std::unique_ptr<Delivery>> _wire;
  std::size_t _next = 0;
  std::size_t _used = 0;
  int _delivering = 0;  // RunUntilIdle calls under way
  std::vector<std::string> _messengerNames;
  // The name carried last, its place, and where the sender keeps it when
  // that is a canonical name (a class name, which never changes): the next
  // message of that messenger is known by the pointer.
  std::size_t _lastMessenger = 0;
  std::string_view _lastCanonical;
  std::function<void(Participant&)> _setup;
  ViewThrottle _views;
  // While a participant's action runs, what it carries waits for its end.
  bool _acting = false;
  // While one observer alone is brought in step, what is carried goes to it only.
  const Member* _only = nullptr;
};

}  // namespace vel
