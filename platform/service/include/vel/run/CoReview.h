// The collaboration service of embedded mode: a leader and observers in one
// process, their messengers made through the catalogue, messages carried by
// the run loop from the leader's messengers to the same messenger class on
// every observer, and the documents the leader shares opened on the observers.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vel/VELInterfaces.h"
#include "vel/run/CoReviewRules.h"
#include "vel/run/Participant.h"
#include "vel/run/RunLoop.h"

namespace vel {

class EmbeddedCoReview {
 public:
  EmbeddedCoReview(const DocumentLibrary& iLibrary, RunLoop& iRunLoop,
                   std::string iCoReviewId = "review");
  EmbeddedCoReview(const EmbeddedCoReview&) = delete;
  EmbeddedCoReview& operator=(const EmbeddedCoReview&) = delete;
  ~EmbeddedCoReview();

  // The first participant added leads.
  Participant& AddParticipant(std::string iName);
  // Runs on each participant as it is added, before it takes any part in the
  // co-review (a joiner before it opens the shared documents): the host's
  // settings of a frame that every participant must share.
  void SetParticipantSetup(std::function<void(Participant&)> iSetup) { _setup = std::move(iSetup); }
  Participant& Leader() const;
  std::vector<Participant*> Participants() const;
  Participant* Find(std::string_view iName) const;
  Role RoleOf(const Participant& iParticipant) const;
  MessengerSet& MessengersOf(const Participant& iParticipant) const;

  // Starts the co-review: the leader publishes, the observers listen, the
  // leader's messengers get their leader callbacks, and each participant's
  // frame puts the restrictions of its role in force.
  void Start();
  // Ends it: the leader's callbacks are removed, the end is published, and
  // every frame lifts the restrictions in force.
  void End();
  bool Active() const { return _active; }

  // Runs a participant's own action, then delivers what it caused.
  void Act(Participant& iParticipant, const std::function<void()>& iAction);
  // ForceSynchro on every leader messenger; not on the window messenger while
  // the leader works in a private window.
  void Sync();
  // A new observer joins a running co-review: it opens the leader's shared
  // documents, then the leader synchronizes.
  Participant& Join(std::string iName);

  // Delivers every message and document share queued so far.
  void RunUntilIdle();

 private:
  struct Member;
  Member& MemberOf(const Participant& iParticipant) const;
  void Route(Member& iFrom, std::string_view iMessenger, std::string_view iBytes);
  void Share(VELFrmWindow& iWindow);

  const DocumentLibrary& _library;
  RunLoop& _runLoop;
  std::string _id;
  std::vector<std::unique_ptr<Member>> _members;
  std::vector<std::string> _pendingLeaderCallbacks;
  std::function<void(Participant&)> _setup;
  bool _active = false;
};

}  // namespace vel
