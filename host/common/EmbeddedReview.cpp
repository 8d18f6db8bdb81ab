#include "EmbeddedReview.h"

#include "Actions.h"
#include "Platform.h"
#include "vel/frame/Participant.h"
#include "vel/frame/Settings.h"

namespace coreview {

vel::Expected<std::unique_ptr<EmbeddedReview>> EmbeddedReview::Open(int iObservers) {
  std::unique_ptr<EmbeddedReview> review(new EmbeddedReview());
  if (vel::Status loaded = LoadSampleDocuments(review->_library); !loaded) return loaded;
  review->_review.AddParticipant("leader");
  for (int i = 1; i <= iObservers; ++i)
    review->_review.AddParticipant("observer" + std::to_string(i));
  return review;
}

EmbeddedReview::EmbeddedReview() : _review(_library, _runLoop) {
  _review.SetParticipantSetup([this](vel::Participant& iParticipant) {
    iParticipant.workshops.insert(_workshops.begin(), _workshops.end());
  });
}

void EmbeddedReview::SetVariable(const std::string& iName, std::optional<std::string> iValue) {
  vel::SetEnvironmentVariable(iName, std::move(iValue));
}

void EmbeddedReview::SetProjectLevel(int iLevel) {
  vel::SetProjectActivationLevel(iLevel);
}

vel::Status EmbeddedReview::DefineDocument(vel::DocumentDefinition iDefinition) {
  // Participants keep what they loaded: a document cannot change under them.
  if (_library.Find(iDefinition.name))
    return vel::Status::BadInput("document '" + iDefinition.name + "' is defined already");
  return _library.Define(std::move(iDefinition));
}

vel::Status EmbeddedReview::RequireActive() const {
  if (!_review.Active()) return vel::Status::BadInput("no co-review is running");
  return vel::Status();
}

vel::Expected<Review::Step> EmbeddedReview::Prepare(const Command& iCommand) {
  const auto noteAll = [this](const std::function<std::string(vel::Participant&)>& iNote) {
    Outcome outcome;
    for (vel::Participant* participant : _review.Participants())
      outcome.Note(participant->Name(), iNote(*participant));
    return outcome;
  };
  switch (iCommand.verb) {
    case Verb::Start:
      if (_review.Active()) return vel::Status::BadInput("a co-review is running already");
      return Step([this, noteAll] {
        _review.Start();
        return noteAll([this](vel::Participant& iParticipant) {
          return _review.RoleOf(iParticipant) == vel::Role::Leader ? "leads the co-review"
                                                                   : "follows the co-review";
        });
      });
    case Verb::End:
      if (vel::Status active = RequireActive(); !active) return active;
      return Step([this, noteAll] {
        _review.End();
        return noteAll([](vel::Participant&) { return "the co-review has ended"; });
      });
    case Verb::Sync:
    case Verb::Join:
      if (vel::Status active = RequireActive(); !active) return active;
      return Step([this, join = iCommand.verb == Verb::Join] {
        if (join)
          _review.Join(NextObserverName());
        else
          _review.Sync();
        Outcome outcome;
        outcome.Note(_review.Leader().Name(), "forced synchronization of every messenger");
        return outcome;
      });
    default:
      return PrepareAction(iCommand);
  }
}

std::string EmbeddedReview::NextObserverName() const {
  // Numbered after the participants there are; one that has left leaves its
  // number behind, so the next number may be taken already.
  std::size_t number = _review.Participants().size();
  while (_review.Find("observer" + std::to_string(number))) ++number;
  return "observer" + std::to_string(number);
}

vel::Expected<Review::Step> EmbeddedReview::PrepareAction(const Command& iCommand) {
  vel::Participant* participant = _review.Find(iCommand.participant);
  if (!participant) {
    std::vector<std::string> names;
    for (const vel::Participant* each : _review.Participants()) names.push_back(each->Name());
    return vel::Status::BadInput(UnknownParticipant(iCommand.participant, names));
  }
  vel::Expected<PreparedAction> action = [&] {
    vel::CurrentParticipantScope scope(participant);
    return coreview::PrepareAction(*participant, iCommand);
  }();
  if (!action) return action.GetStatus();
  const bool followAgain = IsFollowAgain(iCommand);
  if (followAgain)
    if (vel::Status checked =
            CheckFollowAgain(_review.RoleOf(*participant) == vel::Role::Leader, _review.Active());
        !checked)
      return checked;
  return Step([this, participant, action = std::move(*action), verb = iCommand.verb, followAgain,
               name = iCommand.args.empty() ? std::string() : iCommand.args.front()] {
    if (verb == Verb::Workshop) {
      _workshops.insert(name);
      for (vel::Participant* each : _review.Participants()) each->workshops.insert(name);
    }
    Outcome outcome;
    _review.Act(*participant, [&] { outcome = action(); });
    if (followAgain) {
      _review.Resync(*participant);
      outcome.Note(participant->Name(), kFollowsAgain);
    }
    return outcome;
  });
}

std::vector<ParticipantState> EmbeddedReview::States() {
  // The state holds the leader's last camera on every observer.
  _review.FlushViews();
  std::vector<ParticipantState> states;
  for (vel::Participant* participant : _review.Participants())
    states.push_back(Capture(*participant, _review.RoleOf(*participant) == vel::Role::Leader));
  return states;
}

void EmbeddedReview::SetVariable(const std::string& iName, std::optional<std::string> iValue,
                                 Done iDone) {
  SetVariable(iName, std::move(iValue));
  iDone(vel::Status());
}

void EmbeddedReview::SetProjectLevel(int iLevel, Done iDone) {
  SetProjectLevel(iLevel);
  iDone(vel::Status());
}

void EmbeddedReview::DefineDocument(vel::DocumentDefinition iDefinition, Done iDone) {
  iDone(DefineDocument(std::move(iDefinition)));
}

void EmbeddedReview::Prepare(const Command& iCommand, Then<LaterStep> iReady) {
  vel::Expected<Step> step = Prepare(iCommand);
  if (!step) return iReady(step.GetStatus());
  iReady(LaterStep([step = std::move(*step)](const Then<Outcome>& iDone) { iDone(step()); }));
}

void EmbeddedReview::States(Then<std::vector<ParticipantState>> iDone) {
  iDone(States());
}

}  // namespace coreview
