#include "LeaderShownReview.h"

#include "HeaderCommand.h"
#include "SessionPresence.h"
#include "vel/frame/Participant.h"

namespace studio {

vel::Expected<std::unique_ptr<LeaderShownReview>> LeaderShownReview::Open(
    coreview::LeaderOptions iOptions, std::ostream& oTimeline, std::ostream& oErrors) {
  vel::Expected<std::unique_ptr<coreview::DistributedReview>> review =
      coreview::DistributedReview::Open(std::move(iOptions));
  if (!review) return review.GetStatus();
  return std::unique_ptr<LeaderShownReview>(
      new LeaderShownReview(std::move(*review), oTimeline, oErrors));
}

LeaderShownReview::LeaderShownReview(std::unique_ptr<coreview::DistributedReview> iReview,
                                     std::ostream& oTimeline, std::ostream& oErrors)
    : _review(std::move(iReview)),
      _timeline(oTimeline),
      _errors(oErrors),
      _loop(*_review, oTimeline, oErrors,
            {[this](const coreview::Outcome& iOutcome) { Tell(iOutcome); },
             [this] {
               _timeline.flush();
               if (_review->Active()) _started = true;
               emit Changed();
             }}) {
  // Changes of who takes part and the wait for the observers are told to the
  // shown review.
  _review->SetPresenceListener([this] { _loop.Restate(); });
  _review->SetProgressListener([this](const std::string& iLine) { _gathering = iLine; });
  _review->Service().SetNoteListener(
      [this](vel::SessionNote iKind, const std::string& iLine) { Noted(iKind, iLine); });
}

LeaderShownReview::~LeaderShownReview() {
  // What the session says as it closes reaches no window any more.
  _review->Service().SetNoteListener(nullptr);
}

std::vector<vel::Participant*> LeaderShownReview::Participants() const {
  if (_left) return {};
  return {&_review->Service().Self()};
}

bool LeaderShownReview::Leads(const vel::Participant&) const {
  return true;
}

Presence LeaderShownReview::PresenceOf(const vel::Participant&) const {
  return LeaderPresence(*_review, _loop.State(), Progress(), _started);
}

std::string LeaderShownReview::Progress() const {
  if (!_gathering.empty()) return _gathering;
  return _loop.UnderWay().empty() ? "" : "awaiting the observers: " + _loop.UnderWay();
}

std::string LeaderShownReview::FileOf(std::string_view iDocument) const {
  const vel::DocumentDefinition* definition = _review->Documents().Find(iDocument);
  return definition ? definition->file : "";
}

std::vector<std::string> LeaderShownReview::Documents() const {
  return _review->Documents().Names();
}

std::shared_ptr<const vel::step::Model> LeaderShownReview::ModelOf(
    std::string_view iDocument) const {
  return _loop.Runner().Files().Model(iDocument);
}

void LeaderShownReview::Submit(std::string iFile, coreview::Command iCommand, Done iDone) {
  _loop.Submit(std::move(iFile), std::move(iCommand), std::move(iDone));
}

void LeaderShownReview::GatherObservers(int iCount, coreview::Done iDone) {
  if (iCount == 0) return iDone(vel::Status());
  _loop.SubmitWork(
      std::to_string(iCount) + (iCount == 1 ? " observer to take part" : " observers to take part"),
      [this, iCount](const coreview::Done& iGathered) {
        _review->GatherObservers(iCount, [this, iGathered](const vel::Status& iStatus) {
          _gathering.clear();
          iGathered(iStatus);
        });
      },
      std::move(iDone));
}

void LeaderShownReview::StartCommand(vel::Participant& iParticipant, std::string iHeader) {
  _loop.Post([this, participant = &iParticipant, name = std::move(iHeader)] {
    // What the command sends is carried to the observers.
    std::string told;
    _review->Service().Act([&] { told = StartHeaderCommand(*participant, name); });
    emit Told(participant, QString::fromStdString(told));
  });
}

void LeaderShownReview::Leave(vel::Participant& iParticipant) {
  // Its window goes after the event that closes it; the session closes with
  // the program.
  _loop.Post([this, participant = &iParticipant] {
    if (_left) return;
    _left = true;
    emit Leaving(participant);
  });
}

void LeaderShownReview::Tell(const coreview::Outcome& iOutcome) {
  vel::Participant& self = _review->Service().Self();
  if (auto mine = iOutcome.notes.find(self.Name()); mine != iOutcome.notes.end())
    for (const std::string& note : mine->second) emit Told(&self, QString::fromStdString(note));
}

void LeaderShownReview::Noted(vel::SessionNote iKind, const std::string& iLine) {
  if (iKind == vel::SessionNote::Fault) {
    _errors << "coreview-studio: " << iLine << "\n";
    _errors.flush();
  }
  if (!_left) emit Told(&_review->Service().Self(), QString::fromStdString(iLine));
  // Who takes part has changed, or may have: the verdict is taken again.
  _loop.Restate();
}

}  // namespace studio
