// The leader of a co-review between processes as the studio shows it: its
// own frame in a window, its observers in processes of their own, on any
// machines, reached through the session service. A step is done once every
// observer has answered; meanwhile the window says what it awaits.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "DistributedReview.h"
#include "ReviewLoop.h"
#include "ShownReview.h"

namespace studio {

class LeaderShownReview final : public ShownReview {
  Q_OBJECT

 public:
  // Connects, or fails with a one-line reason. The timeline and the failed
  // checks go to the streams, the session's faults to oErrors.
  static vel::Expected<std::unique_ptr<LeaderShownReview>> Open(coreview::LeaderOptions iOptions,
                                                                std::ostream& oTimeline,
                                                                std::ostream& oErrors);
  ~LeaderShownReview() override;

  std::vector<vel::Participant*> Participants() const override;
  bool Leads(const vel::Participant& iParticipant) const override;
  bool Active() const override { return _review->Active(); }
  Presence PresenceOf(const vel::Participant& iParticipant) const override;
  // The leader follows nobody.
  Following FollowingOf(const vel::Participant&) const override { return {}; }
  std::vector<std::string> Documents() const override;
  std::string FileOf(std::string_view iDocument) const override;
  std::shared_ptr<const vel::step::Model> ModelOf(std::string_view iDocument) const override;

  void Submit(std::string iFile, coreview::Command iCommand, Done iDone) override;
  void StartCommand(vel::Participant& iParticipant, std::string iHeader) override;
  void Leave(vel::Participant& iParticipant) override;
  coreview::DocumentFiles* Files() override { return &_loop.Runner().Files(); }

  // Waits for iCount observers to take part, in its turn as a step does.
  void GatherObservers(int iCount, coreview::Done iDone);

  // A person drives the leader, or a script does (DistributedReview::SetPatience).
  void SetPatience(std::optional<std::chrono::milliseconds> iPatience) {
    _review->SetPatience(iPatience);
  }

  coreview::Runner& Runner() { return _loop.Runner(); }
  const coreview::ReviewState& State() const { return _loop.State(); }

 private:
  LeaderShownReview(std::unique_ptr<coreview::DistributedReview> iReview, std::ostream& oTimeline,
                    std::ostream& oErrors);
  // What is awaited now, "" when nothing is.
  std::string Progress() const;
  void Tell(const coreview::Outcome& iOutcome);
  void Noted(vel::SessionNote iKind, const std::string& iLine);

  std::unique_ptr<coreview::DistributedReview> _review;
  std::ostream& _timeline;
  std::ostream& _errors;
  ReviewLoop _loop;
  std::string _gathering;  // how the wait for the observers goes, while it does
  bool _left = false;
  bool _started = false;  // a co-review ran
};

}  // namespace studio
