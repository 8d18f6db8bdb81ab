#include "EmbeddedReview.h"

#include <stdexcept>

#include "Actions.h"
#include "vel/run/Participant.h"
#include "vel/run/Settings.h"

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

Outcome EmbeddedReview::Start() {
  if (_review.Active()) throw BadInput("a co-review is running already");
  _review.Start();
  Outcome outcome;
  for (vel::Participant* participant : _review.Participants())
    outcome.Note(participant->Name(), _review.RoleOf(*participant) == vel::Role::Leader
                                          ? "leads the co-review"
                                          : "follows the co-review");
  return outcome;
}

Outcome EmbeddedReview::End() {
  RequireActive();
  _review.End();
  Outcome outcome;
  for (vel::Participant* participant : _review.Participants())
    outcome.Note(participant->Name(), "the co-review has ended");
  return outcome;
}

Outcome EmbeddedReview::Sync() {
  RequireActive();
  _review.Sync();
  Outcome outcome;
  outcome.Note(_review.Leader().Name(), "forced synchronization of every messenger");
  return outcome;
}

Outcome EmbeddedReview::Join() {
  RequireActive();
  const std::string name = "observer" + std::to_string(_review.Participants().size());
  _review.Join(name);
  Outcome outcome;
  outcome.Note(_review.Leader().Name(), "forced synchronization of every messenger");
  return outcome;
}

Outcome EmbeddedReview::Perform(const Command& iCommand) {
  vel::Participant* participant = _review.Find(iCommand.participant);
  if (!participant) throw BadInput("unknown participant '" + iCommand.participant + "'");
  PreparedAction action = [&] {
    vel::CurrentParticipantScope scope(participant);
    return PrepareAction(*participant, iCommand);
  }();
  if (iCommand.verb == Verb::Workshop) {
    _workshops.insert(iCommand.args.at(0));
    for (vel::Participant* each : _review.Participants())
      each->workshops.insert(iCommand.args.at(0));
  }
  Outcome outcome;
  _review.Act(*participant, [&] { outcome = action(); });
  return outcome;
}

std::vector<ParticipantState> EmbeddedReview::States() {
  std::vector<ParticipantState> states;
  for (vel::Participant* participant : _review.Participants())
    states.push_back(Capture(*participant, _review.RoleOf(*participant) == vel::Role::Leader));
  return states;
}

}  // namespace coreview
