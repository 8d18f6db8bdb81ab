#include "EmbeddedReview.h"

#include <stdexcept>

#include "Actions.h"
#include "vel/frame/Participant.h"
#include "vel/frame/Settings.h"

namespace coreview {
namespace {

vel::DocumentLibrary& WithSamples(vel::DocumentLibrary& ioLibrary) {
  ioLibrary.LoadDirectory(vel::ResourceDirectory() / "documents");
  return ioLibrary;
}

}  // namespace

EmbeddedReview::EmbeddedReview(int iObservers) : _review(WithSamples(_library), _runLoop) {
  _review.SetParticipantSetup([this](vel::Participant& iParticipant) {
    iParticipant.workshops.insert(_workshops.begin(), _workshops.end());
  });
  _review.AddParticipant("leader");
  for (int i = 1; i <= iObservers; ++i) _review.AddParticipant("observer" + std::to_string(i));
}

void EmbeddedReview::SetVariable(const std::string& iName, std::optional<std::string> iValue) {
  vel::SetEnvironmentVariable(iName, std::move(iValue));
}

void EmbeddedReview::SetProjectLevel(int iLevel) {
  vel::SetProjectActivationLevel(iLevel);
}

void EmbeddedReview::DefineDocument(vel::DocumentDefinition iDefinition) {
  // Participants keep what they loaded: a document cannot change under them.
  if (_library.Find(iDefinition.name))
    throw BadInput("document '" + iDefinition.name + "' is defined already");
  try {
    _library.Define(std::move(iDefinition));
  } catch (const std::invalid_argument& error) {
    throw BadInput(error.what());
  }
}

void EmbeddedReview::RequireActive() const {
  if (!_review.Active()) throw BadInput("no co-review is running");
}

Review::Step EmbeddedReview::Prepare(const Command& iCommand) {
  const auto noteAll = [this](const std::function<std::string(vel::Participant&)>& iNote) {
    Outcome outcome;
    for (vel::Participant* participant : _review.Participants())
      outcome.Note(participant->Name(), iNote(*participant));
    return outcome;
  };
  switch (iCommand.verb) {
    case Verb::Start:
      if (_review.Active()) throw BadInput("a co-review is running already");
      return [this, noteAll] {
        _review.Start();
        return noteAll([this](vel::Participant& iParticipant) {
          return _review.RoleOf(iParticipant) == vel::Role::Leader ? "leads the co-review"
                                                                   : "follows the co-review";
        });
      };
    case Verb::End:
      RequireActive();
      return [this, noteAll] {
        _review.End();
        return noteAll([](vel::Participant&) { return "the co-review has ended"; });
      };
    case Verb::Sync:
    case Verb::Join:
      RequireActive();
      return [this, join = iCommand.verb == Verb::Join] {
        if (join)
          _review.Join(NextObserverName());
        else
          _review.Sync();
        Outcome outcome;
        outcome.Note(_review.Leader().Name(), "forced synchronization of every messenger");
        return outcome;
      };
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

Review::Step EmbeddedReview::PrepareAction(const Command& iCommand) {
  vel::Participant* participant = _review.Find(iCommand.participant);
  if (!participant) {
    std::vector<std::string> names;
    for (const vel::Participant* each : _review.Participants()) names.push_back(each->Name());
    throw BadInput(UnknownParticipant(iCommand.participant, names));
  }
  PreparedAction action = [&] {
    vel::CurrentParticipantScope scope(participant);
    return coreview::PrepareAction(*participant, iCommand);
  }();
  const bool followAgain = IsFollowAgain(iCommand);
  if (followAgain)
    CheckFollowAgain(_review.RoleOf(*participant) == vel::Role::Leader, _review.Active());
  return [this, participant, action = std::move(action), verb = iCommand.verb, followAgain,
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
  };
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
  iDone(AttemptDone([&] { DefineDocument(std::move(iDefinition)); }));
}

void EmbeddedReview::Prepare(const Command& iCommand, Then<LaterStep> iReady) {
  vel::Expected<Step> step = Attempt<Step>([&] { return Prepare(iCommand); });
  if (!step) return iReady(step.GetStatus());
  iReady(LaterStep(
      [step = std::move(*step)](const Then<Outcome>& iDone) { iDone(Attempt<Outcome>(step)); }));
}

void EmbeddedReview::States(Then<std::vector<ParticipantState>> iDone) {
  iDone(States());
}

}  // namespace coreview
