#include "EmbeddedShownReview.h"

#include <algorithm>

#include "Gestures.h"
#include "HeaderCommand.h"
#include "vel/VELCollabServices.h"
#include "vel/frame/Participant.h"
#include "vel/service/CoReview.h"

namespace studio {

vel::Expected<std::unique_ptr<EmbeddedShownReview>> EmbeddedShownReview::Open(
    int iObservers, std::ostream& oTimeline, std::ostream& oErrors) {
  vel::Expected<std::unique_ptr<coreview::EmbeddedReview>> review =
      coreview::EmbeddedReview::Open(iObservers);
  if (!review) return review.GetStatus();
  return std::unique_ptr<EmbeddedShownReview>(
      new EmbeddedShownReview(std::move(*review), oTimeline, oErrors));
}

EmbeddedShownReview::EmbeddedShownReview(std::unique_ptr<coreview::EmbeddedReview> iReview,
                                         std::ostream& oTimeline, std::ostream& oErrors)
    : _review(std::move(iReview)),
      _timeline(oTimeline),
      _loop(*_review, oTimeline, oErrors,
            {[this](const coreview::Outcome& iOutcome) { Tell(iOutcome); }, [this] { Drained(); }}),
      _shown(_review->CoReview().Participants()) {}

std::vector<vel::Participant*> EmbeddedShownReview::Participants() const {
  return _shown;
}

bool EmbeddedShownReview::Leads(const vel::Participant& iParticipant) const {
  return _review->CoReview().RoleOf(iParticipant) == vel::Role::Leader;
}

Presence EmbeddedShownReview::PresenceOf(const vel::Participant& iParticipant) const {
  Presence presence;
  presence.role = Leads(iParticipant) ? "leader" : "observer";
  if (VELIICoReview* coReview = iParticipant.CoReview())
    presence.session = coReview->GetCoReviewId();
  presence.leader = _review->CoReview().Leader().Name();
  for (const coreview::ParticipantState& state : State().participants)
    presence.participants.push_back(
        {state.name, state.role, "", FollowingIn(State(), state.name, _review->Active())});
  presence.connection = "embedded: every participant in this process";
  presence.inStep = InStepLines(State());
  presence.progress = _loop.UnderWay();
  if (_started && !_review->Active()) {
    // Nobody takes part any more: each frame is its own.
    presence.participants.clear();
    presence.inStep = {"nobody follows: the co-review has ended"};
    presence.ended = Leads(iParticipant) ? "You ended the co-review." : _endedBy;
  }
  return presence;
}

Following EmbeddedShownReview::FollowingOf(const vel::Participant& iParticipant) const {
  return FollowingIn(State(), iParticipant.Name(), _review->Active());
}

std::string EmbeddedShownReview::FileOf(std::string_view iDocument) const {
  const vel::DocumentDefinition* definition =
      _review->CoReview().Leader().Library().Find(iDocument);
  return definition ? definition->file : "";
}

std::vector<std::string> EmbeddedShownReview::Documents() const {
  return _review->CoReview().Leader().Library().Names();
}

std::shared_ptr<const vel::step::Model> EmbeddedShownReview::ModelOf(
    std::string_view iDocument) const {
  return _loop.Runner().Files().Model(iDocument);
}

void EmbeddedShownReview::Submit(std::string iFile, coreview::Command iCommand, Done iDone) {
  _loop.Submit(std::move(iFile), std::move(iCommand), std::move(iDone));
}

void EmbeddedShownReview::StartCommand(vel::Participant& iParticipant, std::string iHeader) {
  _loop.Post([this, participant = &iParticipant, name = std::move(iHeader)] {
    if (std::find(_shown.begin(), _shown.end(), participant) == _shown.end()) return;
    // The participant's own action, as a gesture's is: what it does is
    // carried at once, and a leader back in a shared window brings the
    // observers in step.
    std::string told;
    _review->CoReview().Act(*participant, [&] { told = StartHeaderCommand(*participant, name); });
    emit Told(participant, QString::fromStdString(told));
  });
}

void EmbeddedShownReview::Leave(vel::Participant& iParticipant) {
  _loop.Post([this, participant = &iParticipant] {
    if (std::find(_shown.begin(), _shown.end(), participant) == _shown.end()) return;
    emit Leaving(participant);
    std::erase(_shown, participant);
    if (Leads(*participant)) {
      // The leader's frame stays, with nobody to show it: the co-review ends
      // and the observers go on by themselves.
      _leaderGone = participant;
      if (_review->Active()) {
        _endedBy = "The leader closed its window: the co-review has ended.";
        _loop.Submit("studio", gestures::OfReview(coreview::Verb::End), nullptr);
      }
      return;
    }
    const std::string name = participant->Name();
    _review->CoReview().Remove(*participant);
    _timeline << "    " << name << " left the co-review\n";
  });
}

void EmbeddedShownReview::Tell(const coreview::Outcome& iOutcome) {
  for (const auto& [name, notes] : iOutcome.notes) {
    vel::Participant* participant = _review->CoReview().Find(name);
    if (!participant) continue;
    for (const std::string& note : notes) emit Told(participant, QString::fromStdString(note));
  }
}

void EmbeddedShownReview::Drained() {
  if (_review->Active()) {
    _started = true;
    _endedBy = "The leader ended the co-review.";
  }
  for (vel::Participant* participant : _review->CoReview().Participants()) {
    if (participant == _leaderGone ||
        std::find(_shown.begin(), _shown.end(), participant) != _shown.end())
      continue;
    _shown.push_back(participant);
    emit Joined(participant);
  }
  // The timeline is read as the review goes.
  _timeline.flush();
  emit Changed();
}

}  // namespace studio
