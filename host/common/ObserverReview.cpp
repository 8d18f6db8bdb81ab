#include "ObserverReview.h"

#include <unistd.h>

#include <chrono>
#include <csignal>

#include "Actions.h"
#include "LineReader.h"
#include "Options.h"
#include "Platform.h"
#include "SessionSetup.h"
#include "Suggest.h"
#include "Table.h"
#include "Timeline.h"
#include "vel/frame/Settings.h"
#include "vel/frame/ShortText.h"

namespace coreview {
namespace {

using namespace std::chrono_literals;

volatile std::sig_atomic_t stopRequested = 0;
extern "C" void OnStopSignal(int) {
  stopRequested = 1;
}

// Whether this process may read what is typed: an observer started in the
// background of a shell would be stopped by reading its terminal.
bool MayRead(int iFd) {
  return isatty(iFd) == 0 || tcgetpgrp(iFd) == getpgrp();
}

// A line that a person typed at an observer: answered on oOut, or told on
// oErr; false once the person asks to leave.
bool ObserverCommand(const std::string& iLine, const ObserverReview& iObserver, std::ostream& oOut,
                     std::ostream& oErr) {
  std::istringstream words(iLine);
  std::string word;
  if (!(words >> word)) return true;
  if (word == "quit" || word == "exit") return false;
  if (word == "who") {
    PrintPresence(oOut, iObserver.Presence(), iObserver.Service().Counters());
  } else if (word == "help") {
    oOut << "An observer follows the leader. Commands: who (who takes part), quit (leave)\n";
  } else {
    oErr << "coreview: unknown command " << vel::Quoted(word)
         << DidYouMean(word, {"who", "help", "quit"})
         << " (an observer takes who, help and quit)\n";
  }
  oOut.flush();
  return true;
}

}  // namespace

vel::Expected<std::unique_ptr<ObserverReview>> ObserverReview::Open(ObserverOptions iOptions,
                                                                    std::ostream& oOut) {
  std::unique_ptr<ObserverReview> observer(new ObserverReview(std::move(iOptions), oOut));
  if (vel::Status loaded = LoadSampleDocuments(observer->_library); !loaded) return loaded;
  vel::Expected<std::unique_ptr<vel::ObserverSession>> service =
      vel::ObserverSession::Open(observer->_self, observer->_options.settings, observer->_runLoop);
  if (!service) return service.GetStatus();
  observer->_service = std::move(*service);
  ObserverReview* self = observer.get();
  vel::ObserverSession& session = *self->_service;
  session.SetSetupHandler([self](const std::string& iSetup) { self->_requests.Setup(iSetup); });
  // The leader's documents come with the first window that shares them.
  session.SetDefinitionHandler(
      [self](const std::string& iDefinition) { self->_requests.Define(iDefinition); });
  session.SetRequestHandler(
      [self](const std::string& iBody) { return self->_requests.Handle(iBody); });
  session.SetEndingHandler([self] { self->_followed = self->State(); });
  for (const vel::DocumentDefinition& document : self->_options.documents) {
    if (self->_library.Find(document.name))
      return vel::Status::BadInput("document '" + document.name + "' is defined already");
    if (vel::Status defined = self->_library.Define(document); !defined) return defined;
  }
  // One of them refused is refused by the leader at its line, which ends the run.
  for (const vel::DocumentDefinition& document : self->_options.leaderDocuments)
    if (!self->_library.Find(document.name)) static_cast<void>(self->_library.Define(document));
  return observer;
}

ObserverReview::ObserverReview(ObserverOptions iOptions, std::ostream& oOut)
    : _options(std::move(iOptions)),
      _out(oOut),
      _self(_options.name, _library),
      _requests(_self, _library, _options.readsLeaderFiles, _options.traceBuffer,
                {[this] { return State(); }, [this] { Report(); },
                 [this](const Command& iCommand) { return Act(iCommand); },
                 [this](const std::vector<std::string>& iNotes) {
                   if (_notesListener) _notesListener(iNotes);
                 }}) {}

ParticipantState ObserverReview::State() {
  ParticipantState state = Capture(_self, false);
  state.counters = _service->Counters();
  return state;
}

ParticipantState ObserverReview::FollowedState() {
  return _followed ? *_followed : State();
}

void ObserverReview::Report() {
  ParticipantState now = FollowedState();
  if (!_last && !_service->Welcomed()) return;
  const std::vector<std::string> lines = DescribeChanges(_last ? &*_last : nullptr, now);
  if (!lines.empty()) {
    _out << now.name << ":\n";
    for (const std::string& line : lines) _out << "    " << line << "\n";
    _out.flush();
  }
  _last = std::move(now);
}

std::string ObserverReview::WaitingLine() const {
  return "waiting for the leader of session " + _options.settings.session + " at " +
         vel::PrintableUrl(_options.settings.nats.url);
}

std::string ObserverReview::EndLine() const {
  if (_service->GaveUp())
    return "gave up " + WaitingLine() + ": " + _service->Ending() + " (--leader-wait)";
  if (_service->Closed()) return "the session is over: " + _service->Ending();
  // Stopped before the leader gave it a name.
  return (_self.Name().empty() ? std::string("this observer") : _self.Name()) +
         " leaves the session";
}

PresenceState ObserverReview::Presence() const {
  PresenceState presence;
  presence.session = _service->Settings().session;
  presence.leader = std::string(vel::kLeaderName);
  presence.self = _self.Name();
  presence.server = _service->Server();
  PresenceEntry leader{presence.leader, "leader", "awaited", {}, {}, false};
  if (const auto heard = _service->LeaderLastHeard()) {
    leader.connection = _service->Closed()         ? "left"
                        : _service->LeaderSilent() ? "silent"
                                                   : "connected";
    leader.lastHeard = std::chrono::duration_cast<std::chrono::milliseconds>(
        vel::ObserverSession::Clock::now() - *heard);
  }
  presence.participants.push_back(std::move(leader));
  presence.participants.push_back(
      {_self.Name(), "observer", "this process", {}, {}, _service->CatchingUp()});
  for (const vel::RosterEntry& other : _service->Roster()) {
    if (other.name == _self.Name()) continue;
    const bool catchingUp = other.standing == vel::Standing::CatchingUp;
    presence.participants.push_back(
        {other.name,
         "observer",
         catchingUp ? "connected" : std::string(vel::StandingName(other.standing)),
         {},
         {},
         catchingUp});
  }
  return presence;
}

vel::Expected<Outcome> ObserverReview::Act(const Command& iCommand) {
  const bool followAgain = IsFollowAgain(iCommand);
  if (followAgain)
    if (vel::Status checked = CheckFollowAgain(false, _service->Active()); !checked) return checked;
  vel::Expected<PreparedAction> action = [&] {
    vel::CurrentParticipantScope scope(&_self);
    return PrepareAction(_self, iCommand);
  }();
  if (!action) return action.GetStatus();
  Outcome outcome;
  _service->Act([&] { outcome = (*action)(); });
  if (followAgain) {
    _service->AskToBeBroughtInStep();
    outcome.Note(_self.Name(), kFollowsAgain);
  }
  if (_actedListener) _actedListener(iCommand, outcome);
  return outcome;
}

vel::Expected<DocumentFile> ObserverReview::OpenCopy(const std::filesystem::path& iFile) {
  vel::Expected<DocumentFile> copy = ReadDocumentCopy(iFile, [&](const std::string& iDigest) {
    return _requests.LackingWithDigest(iDigest, iFile.string());
  });
  if (!copy) return copy;
  if (vel::Status defined = _requests.DefineCopy(copy->definition); !defined) return defined;
  _service->AskToBeBroughtInStep();
  return copy;
}

vel::Status ObserverReview::WriteJson(const std::string& iFile, const ParticipantState& iState) {
  nlohmann::ordered_json json;
  json["participants"] = nlohmann::ordered_json::array({ToJson(iState)});
  json["presence"] = ToJson(Presence());
  return WriteJsonFile(iFile, json);
}

int RunObserver(const ObserverOptions& iOptions, std::ostream& oOut, std::ostream& oErr) {
  const auto told = [&oOut, &oErr](const vel::Status& iFailure) {
    oOut.flush();
    oErr << "coreview: " << iFailure.Why() << "\n";
    return kBadInput;
  };
  vel::Expected<std::unique_ptr<ObserverReview>> opened = ObserverReview::Open(iOptions, oOut);
  if (!opened) return told(opened.GetStatus());
  ObserverReview& observer = **opened;
  observer.Service().SetNoteListener(
      [&oOut, &oErr](vel::SessionNote iKind, const std::string& iLine) {
        std::ostream& to = iKind == vel::SessionNote::Event ? oOut : oErr;
        to << "coreview: " << iLine << "\n";
        to.flush();
      });
  std::signal(SIGINT, OnStopSignal);
  std::signal(SIGTERM, OnStopSignal);
  oOut << "coreview: " << observer.WaitingLine() << "\n";
  oOut.flush();
  LineReader input(STDIN_FILENO);
  bool welcomed = false;
  bool leaving = false;
  // The observer process's own top-level loop: the session, and what is typed.
  while (!observer.Service().Closed() && !stopRequested && !leaving) {
    observer.Loop().RunOne(100ms);
    if (!welcomed && observer.Service().Welcomed()) {
      welcomed = true;
      observer.Report();
    }
    while (!leaving && !input.Ended() && MayRead(STDIN_FILENO))
      if (const std::optional<std::string> line = input.Next(0ms))
        leaving = !ObserverCommand(*line, observer, oOut, oErr);
      else
        break;
  }
  if (!observer.Service().Refusal().empty()) {
    oErr << "coreview: the leader refused this observer: " << observer.Service().Refusal() << "\n";
    return 2;
  }
  observer.Report();
  // A leader never heard is a failure to take part, told as one.
  const bool gaveUp = observer.Service().GaveUp();
  std::ostream& to = gaveUp ? oErr : oOut;
  to << "coreview: " << observer.EndLine() << "\n";
  to.flush();
  if (!iOptions.json.empty())
    if (vel::Status written = observer.WriteJson(iOptions.json, observer.FollowedState()); !written)
      return told(written);
  return gaveUp ? kBadInput : 0;
}

}  // namespace coreview
