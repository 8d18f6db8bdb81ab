#include "ObserverShownReview.h"

#include "Actions.h"
#include "HeaderCommand.h"
#include "SessionPresence.h"

namespace studio {
namespace {

constexpr const char* kSays = "coreview-studio: ";

}  // namespace

vel::Expected<std::unique_ptr<ObserverShownReview>> ObserverShownReview::Open(
    coreview::ObserverOptions iOptions, Models iModels, std::ostream& oOut, std::ostream& oErrors) {
  vel::Expected<std::unique_ptr<coreview::ObserverReview>> observer =
      coreview::ObserverReview::Open(std::move(iOptions), oOut);
  if (!observer) return observer.GetStatus();
  return std::unique_ptr<ObserverShownReview>(
      new ObserverShownReview(std::move(*observer), std::move(iModels), oOut, oErrors));
}

ObserverShownReview::ObserverShownReview(std::unique_ptr<coreview::ObserverReview> iObserver,
                                         Models iModels, std::ostream& oOut, std::ostream& oErrors)
    : _models(std::move(iModels)),
      _out(oOut),
      _errors(oErrors),
      _observer(std::move(iObserver)),
      _bridge(_observer->Loop()) {
  _observer->Service().SetNoteListener(
      [this](vel::SessionNote iKind, const std::string& iLine) { Noted(iKind, iLine); });
  _observer->SetNotesListener([this](const std::vector<std::string>& iNotes) {
    for (const std::string& note : iNotes)
      emit Told(&_observer->Self(), QString::fromStdString(note));
  });
  _observer->SetActedListener(
      [this](const coreview::Command& iCommand, const coreview::Outcome& iOutcome) {
        if (coreview::IsFollowAgain(iCommand))
          _own.FollowedAgain();
        else if (!iOutcome.refused.count(_observer->Self().Name()))
          _own.Acted(iCommand.verb);
      });
  QObject::connect(&_bridge, &RunLoopBridge::Drained, this, [this](std::size_t) { Drained(); });
  _out << kSays << _observer->WaitingLine() << "\n";
  _out.flush();
}

ObserverShownReview::~ObserverShownReview() {
  _observer->Service().SetNoteListener(nullptr);
}

std::vector<vel::Participant*> ObserverShownReview::Participants() const {
  if (_left) return {};
  return {&_observer->Service().Self()};
}

bool ObserverShownReview::Active() const {
  return _observer->Service().Active();
}

Presence ObserverShownReview::PresenceOf(const vel::Participant& iParticipant) const {
  return ObserverPresence(*_observer, FollowingOf(iParticipant));
}

Following ObserverShownReview::FollowingOf(const vel::Participant&) const {
  const vel::ObserverSession& session = _observer->Service();
  std::vector<Lacked> lacking;
  for (const coreview::ObserverRequests::Lacking& lacked : _observer->LackingDocuments())
    lacking.push_back({lacked.document, lacked.file});
  return _own.Judge(session.Active() && !session.Closed(), session.Self().View().Following(),
                    std::move(lacking));
}

std::string ObserverShownReview::OpenCopy(vel::Participant&, const std::string& iFile) {
  vel::Expected<coreview::DocumentFile> copy = _observer->OpenCopy(iFile);
  if (!copy) return copy.GetStatus().Why();
  for (const std::string& warning : copy->warnings) _errors << kSays << warning << "\n";
  if (copy->model) _models.insert_or_assign(copy->definition.name, std::move(copy->model));
  _out << kSays << "opened a copy of " << copy->definition.name << " from " << iFile << "\n";
  _out.flush();
  // The leader brings this observer in step: its windows of the copy open then.
  _own.FollowedAgain();
  _bridge.Wake();
  return "";
}

std::string ObserverShownReview::FileOf(std::string_view iDocument) const {
  const vel::DocumentDefinition* definition = _observer->Documents().Find(iDocument);
  return definition ? definition->file : "";
}

std::vector<std::string> ObserverShownReview::Documents() const {
  return _observer->Documents().Names();
}

std::shared_ptr<const vel::step::Model> ObserverShownReview::ModelOf(
    std::string_view iDocument) const {
  const auto found = _models.find(iDocument);
  return found == _models.end() ? nullptr : found->second;
}

void ObserverShownReview::Submit(std::string iFile, coreview::Command iCommand, Done iDone) {
  _observer->Loop().Post([this, file = std::move(iFile), command = std::move(iCommand),
                          done = std::move(iDone)] { Act(file, command, done); });
}

void ObserverShownReview::Act(const std::string& iFile, const coreview::Command& iCommand,
                              Done iDone) {
  vel::Participant& self = _observer->Self();
  const auto done = [&](vel::Status iStatus) {
    _finished.push_back({std::move(iDone), std::move(iStatus)});
  };
  if (iCommand.participant != self.Name())
    return done(coreview::ScriptFailure(
        iFile, iCommand.line,
        iCommand.participant.empty()
            ? "only the leader can '" + iCommand.text + "'"
            : "this window is " + self.Name() + "'s, not " + iCommand.participant + "'s"));
  const vel::Expected<coreview::Outcome> outcome = _observer->Act(iCommand);
  if (!outcome)
    return done(coreview::ScriptFailure(iFile, iCommand.line, outcome.GetStatus().Why()));
  if (auto mine = outcome->notes.find(self.Name()); mine != outcome->notes.end())
    for (const std::string& note : mine->second) emit Told(&self, QString::fromStdString(note));
  done(vel::Status());
}

void ObserverShownReview::StartCommand(vel::Participant& iParticipant, std::string iHeader) {
  _observer->Loop().Post([this, participant = &iParticipant, name = std::move(iHeader)] {
    std::string told;
    _observer->Service().Act([&] { told = StartHeaderCommand(*participant, name); });
    emit Told(participant, QString::fromStdString(told));
  });
}

void ObserverShownReview::Leave(vel::Participant& iParticipant) {
  _observer->Loop().Post([this, participant = &iParticipant] {
    if (_left) return;
    _left = true;
    emit Leaving(participant);
  });
}

void ObserverShownReview::Noted(vel::SessionNote iKind, const std::string& iLine) {
  std::ostream& to = iKind == vel::SessionNote::Event ? _out : _errors;
  to << kSays << iLine << "\n";
  to.flush();
  if (!_left) emit Told(&_observer->Self(), QString::fromStdString(iLine));
}

void ObserverShownReview::Drained() {
  vel::ObserverSession& session = _observer->Service();
  if (!_welcomed && session.Welcomed()) {
    _welcomed = true;
    _observer->Report();
    _out.flush();
  }
  const bool ended = !_over && session.Closed();
  if (ended) {
    _over = true;
    if (session.Refusal().empty()) {
      _observer->Report();
      _out << kSays << _observer->EndLine() << "\n";
      if (!_left) emit Told(&_observer->Self(), QString::fromStdString(_observer->EndLine()));
    }
    _out.flush();
  }
  emit Changed();
  for (Finished& finished : std::exchange(_finished, {}))
    if (finished.done) finished.done(finished.status);
  if (ended) emit Ended();
}

}  // namespace studio
