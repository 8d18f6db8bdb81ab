// The embedded co-review as the studio shows it: the leader and every
// observer in this process, each with a window of its own.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "EmbeddedReview.h"
#include "ReviewLoop.h"
#include "ShownReview.h"

namespace studio {

class EmbeddedShownReview final : public ShownReview {
  Q_OBJECT

 public:
  // A leader and iObservers observers, the sample documents defined; the
  // timeline and the failed checks go to the streams.
  static vel::Expected<std::unique_ptr<EmbeddedShownReview>> Open(int iObservers,
                                                                  std::ostream& oTimeline,
                                                                  std::ostream& oErrors);

  std::vector<vel::Participant*> Participants() const override;
  bool Leads(const vel::Participant& iParticipant) const override;
  bool Active() const override { return _review->Active(); }
  Presence PresenceOf(const vel::Participant& iParticipant) const override;
  Following FollowingOf(const vel::Participant& iParticipant) const override;
  std::vector<std::string> Documents() const override;
  std::string FileOf(std::string_view iDocument) const override;
  std::shared_ptr<const vel::step::Model> ModelOf(std::string_view iDocument) const override;

  void Submit(std::string iFile, coreview::Command iCommand, Done iDone) override;
  void StartCommand(vel::Participant& iParticipant, std::string iHeader) override;
  void Leave(vel::Participant& iParticipant) override;
  coreview::DocumentFiles* Files() override { return &_loop.Runner().Files(); }

  coreview::Runner& Runner() { return _loop.Runner(); }
  const coreview::ReviewState& State() const { return _loop.State(); }

 private:
  EmbeddedShownReview(std::unique_ptr<coreview::EmbeddedReview> iReview, std::ostream& oTimeline,
                      std::ostream& oErrors);
  void Tell(const coreview::Outcome& iOutcome);
  void Drained();

  std::unique_ptr<coreview::EmbeddedReview> _review;
  std::ostream& _timeline;
  ReviewLoop _loop;
  std::vector<vel::Participant*> _shown;
  vel::Participant* _leaderGone = nullptr;
  // A co-review ran; once it is over, who ended it.
  bool _started = false;
  std::string _endedBy;
};

}  // namespace studio
