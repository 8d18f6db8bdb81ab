#include "ObserverReview.h"

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <stdexcept>

#include "Actions.h"
#include "DocumentFiles.h"
#include "LineReader.h"
#include "SessionSetup.h"
#include "Suggest.h"
#include "Table.h"
#include "Timeline.h"
#include "vel/run/Settings.h"
#include "vel/run/ShortText.h"

namespace coreview {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

volatile std::sig_atomic_t stopRequested = 0;
extern "C" void OnStopSignal(int) {
  stopRequested = 1;
}

// Lines written to the buffer since the last call.
std::vector<std::string> TakeLines(std::ostringstream* iBuffer) {
  std::vector<std::string> lines;
  if (!iBuffer) return lines;
  std::istringstream in(iBuffer->str());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  iBuffer->str("");
  iBuffer->clear();
  return lines;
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
    PrintPresence(oOut, iObserver.Presence());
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

ObserverReview::ObserverReview(const ObserverOptions& iOptions, std::ostream& oOut)
    : _options(iOptions),
      _out(oOut),
      _self(iOptions.name, WithSamples(_library)),
      _service(_self, iOptions.settings, _runLoop) {
  _service.SetSetupHandler([this](const std::string& iSetup) { Setup(iSetup); });
  // The leader's documents come with the first window that shares them.
  _service.SetDefinitionHandler([this](const std::string& iDefinition) {
    try {
      const Json document = Json::parse(iDefinition);
      if (document.contains("digest")) return DefineFile(document);
      Define(document);
    } catch (const DocumentFileError& error) {
      _self.ShowNotice({"coreview", "Document not read", error.what()});
    } catch (const std::exception& error) {
      throw std::runtime_error(std::string("the leader's document cannot be defined: ") +
                               error.what());
    }
  });
  _service.SetRequestHandler([this](const std::string& iBody) { return Handle(iBody); });
  for (const vel::DocumentDefinition& document : iOptions.documents) {
    if (_library.Find(document.name))
      throw std::runtime_error("document '" + document.name + "' is defined already");
    _library.Define(document);
  }
}

ParticipantState ObserverReview::State() {
  ParticipantState state = Capture(_self, false);
  state.counters = _service.Counters();
  return state;
}

void ObserverReview::Report() {
  ParticipantState now = State();
  if (!_last && !_service.Welcomed()) return;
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
  if (_service.Closed()) return "the session is over: " + _service.Ending();
  // Stopped before the leader gave it a name.
  return (_self.Name().empty() ? std::string("this observer") : _self.Name()) +
         " leaves the session";
}

PresenceState ObserverReview::Presence() const {
  PresenceState presence;
  presence.session = _service.Settings().session;
  presence.leader = std::string(vel::kLeaderName);
  presence.self = _self.Name();
  presence.server = _service.Server();
  PresenceEntry leader{presence.leader, "leader", "awaited", {}, {}, false};
  if (const auto heard = _service.LeaderLastHeard()) {
    leader.connection = _service.Closed()         ? "left"
                        : _service.LeaderSilent() ? "silent"
                                                  : "connected";
    leader.lastHeard = std::chrono::duration_cast<std::chrono::milliseconds>(
        vel::ObserverSession::Clock::now() - *heard);
  }
  presence.participants.push_back(std::move(leader));
  presence.participants.push_back(
      {_self.Name(), "observer", "this process", {}, {}, _service.CatchingUp()});
  for (const vel::RosterEntry& other : _service.Roster()) {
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

Outcome ObserverReview::Act(const Command& iCommand) {
  PreparedAction action = [&] {
    vel::CurrentParticipantScope scope(&_self);
    return PrepareAction(_self, iCommand);
  }();
  Outcome outcome;
  _service.Act([&] { outcome = action(); });
  return outcome;
}

void ObserverReview::WriteJson(const std::string& iFile) {
  nlohmann::ordered_json json;
  json["participants"] = nlohmann::ordered_json::array({ToJson(State())});
  json["presence"] = ToJson(Presence());
  WriteJsonFile(iFile, json);
}

void ObserverReview::Setup(const std::string& iSetup) {
  const Json setup = Json::parse(iSetup, nullptr, false);
  if (!setup.is_object()) return;
  for (const Json& variable : setup.value("variables", Json::array())) ApplyVariable(variable);
  if (setup.contains("projectLevel"))
    vel::SetProjectActivationLevel(setup["projectLevel"].get<int>());
  for (const Json& name : setup.value("workshops", Json::array()))
    _self.workshops.insert(name.get<std::string>());
}

void ObserverReview::Define(const Json& iDocument) {
  vel::DocumentDefinition definition = DocumentFrom(iDocument);
  if (!_library.Find(definition.name)) _library.Define(std::move(definition));
}

void ObserverReview::DefineFile(const Json& iFile) {
  const std::string name = iFile.at("name").get<std::string>();
  if (_library.Find(name) || !_options.readsLeaderFiles) return;
  DocumentFile read = ReadDocumentFile(iFile.at("file").get<std::string>(), name);
  _library.Define(std::move(read.definition));
}

std::string ObserverReview::Handle(const std::string& iBody) {
  Json reply = Json::object();
  try {
    const Json request = Json::parse(iBody);
    const std::string op = request.at("op").get<std::string>();
    if (op == "report") {
      Report();
      reply["state"] = ToJson(State());
      if (request.value("trace", false)) reply["trace"] = TakeLines(_options.traceBuffer);
    } else if (op == "check" || op == "act") {
      Command command;
      if (!ParseLine(request.at("command").get<std::string>(), command))
        throw BadInput("no command");
      if (op == "check") {
        vel::CurrentParticipantScope scope(&_self);
        PrepareAction(_self, command);
      } else {
        const Outcome outcome = Act(command);
        std::vector<std::string> notes;
        if (auto mine = outcome.notes.find(_self.Name()); mine != outcome.notes.end())
          notes = mine->second;
        if (_notesListener && !notes.empty()) _notesListener(notes);
        reply["notes"] = notes;
      }
    } else if (op == "set") {
      ApplyVariable(request.at("variable"));
    } else if (op == "project-level") {
      vel::SetProjectActivationLevel(request.at("level").get<int>());
    } else if (op == "workshops") {
      for (const Json& name : request.at("names")) _self.workshops.insert(name.get<std::string>());
    } else if (op != "settle") {
      reply["error"] = "unknown request '" + op + "'";
    }
  } catch (const BadInput& error) {
    reply["error"] = error.what();
  } catch (const LineError& error) {
    reply["error"] = error.what();
  } catch (const DocumentFileError& error) {
    reply["error"] = error.what();
  } catch (const std::exception& error) {
    reply["error"] = std::string("bad request: ") + error.what();
  }
  return reply.dump(-1, ' ', false, Json::error_handler_t::replace);
}

int RunObserver(const ObserverOptions& iOptions, std::ostream& oOut, std::ostream& oErr) {
  ObserverReview observer(iOptions, oOut);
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
  oOut << "coreview: " << observer.EndLine() << "\n";
  oOut.flush();
  if (!iOptions.json.empty()) observer.WriteJson(iOptions.json);
  return 0;
}

}  // namespace coreview
