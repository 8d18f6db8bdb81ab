#include "DistributedReview.h"

#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "Actions.h"
#include "LineReader.h"
#include "Suggest.h"
#include "Table.h"
#include "Timeline.h"
#include "vel/run/Settings.h"
#include "vel/run/ShortText.h"

namespace coreview {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

constexpr auto kGatherLimit = 30s;
constexpr auto kGatherReminder = 10s;

vel::DocumentLibrary& WithSamples(vel::DocumentLibrary& ioLibrary) {
  ioLibrary.LoadDirectory(vel::ResourceDirectory() / "documents");
  return ioLibrary;
}

Json DocumentJson(const vel::DocumentDefinition& iDefinition) {
  return {
      {"name", iDefinition.name}, {"kind", iDefinition.kind}, {"entities", iDefinition.entities}};
}

vel::DocumentDefinition DocumentFrom(const Json& iJson) {
  vel::DocumentDefinition definition;
  iJson.at("name").get_to(definition.name);
  iJson.at("kind").get_to(definition.kind);
  iJson.at("entities").get_to(definition.entities);
  return definition;
}

Json VariableJson(const std::string& iName, const std::optional<std::string>& iValue) {
  return {{"name", iName}, {"value", iValue ? Json(*iValue) : Json(nullptr)}};
}

void ApplyVariable(const Json& iJson) {
  const Json& value = iJson.at("value");
  vel::SetEnvironmentVariable(
      iJson.at("name").get<std::string>(),
      value.is_null() ? std::nullopt : std::optional<std::string>(value.get<std::string>()));
}

// Observers in the order the script names them: observer1, observer2... then
// any other name as it came.
int Rank(const std::string& iName) {
  if (!IsParticipantName(iName) || iName == "leader") return 1 << 30;
  return std::stoi(iName.substr(8));
}

}  // namespace

DistributedReview::DistributedReview(LeaderOptions iOptions)
    : _options(std::move(iOptions)),
      _leader("leader", WithSamples(_library)),
      _service(_leader, _options.settings, _runLoop) {
  _service.SetSetupProvider([this] { return Setup(); });
  _service.SetPresenceListener([this] { ProbeNewcomers(); });
}

DistributedReview::~DistributedReview() = default;

std::string DistributedReview::Setup() const {
  Json documents = Json::array();
  for (const vel::DocumentDefinition& definition : _documents)
    documents.push_back(DocumentJson(definition));
  Json variables = Json::array();
  for (const auto& [name, value] : _variables) variables.push_back(VariableJson(name, value));
  Json setup = {{"documents", documents},
                {"variables", variables},
                {"workshops", std::vector<std::string>(_workshops.begin(), _workshops.end())}};
  if (_projectLevel) setup["projectLevel"] = *_projectLevel;
  return setup.dump();
}

void DistributedReview::GatherObservers(int iCount, const Done& iDone) {
  _settled = false;
  std::vector<std::string> names;
  for (int i = 1; i <= iCount; ++i) names.push_back("observer" + std::to_string(i));
  if (!_options.spawn) {
    if (iCount == 0) return iDone(vel::Status());
    const vel::RunLoop::TimerId reminder = _options.progress ? TellGathering(iCount) : 0;
    _service.WaitForObserverCount(
        static_cast<std::size_t>(iCount), std::chrono::minutes(10),
        [this, iCount, iDone, reminder](bool iCame) {
          _runLoop.Cancel(reminder);
          iDone(iCame ? vel::Status()
                      : vel::Status::Failed("fewer than " + std::to_string(iCount) +
                                            " observers came within 10 min"));
        });
    return;
  }
  if (vel::Status spawned = AttemptDone([&] {
        for (const std::string& name : names) _options.spawn(name);
      });
      !spawned)
    return iDone(spawned);
  _service.WaitForObservers(names, kGatherLimit, [iDone](std::vector<std::string> iMissing) {
    iDone(iMissing.empty()
              ? vel::Status()
              : vel::Status::Failed(iMissing.front() + " did not take part within 30 s"));
  });
}

vel::RunLoop::TimerId DistributedReview::TellGathering(int iCount) {
  // Told at once, again as each comes, and now and then while nobody does.
  struct Told {
    std::size_t came = 0;
    vel::RunLoop::Clock::time_point at;
  };
  auto told = std::make_shared<std::optional<Told>>();
  const auto tell = [this, iCount, told] {
    const std::vector<std::string> came = _service.Observers();
    const auto now = vel::RunLoop::Clock::now();
    if (*told && (*told)->came == came.size() && now - (*told)->at < kGatherReminder) return;
    *told = Told{came.size(), now};
    std::string line = "waiting for " + std::to_string(iCount) + " observer" +
                       (iCount == 1 ? "" : "s") + " to join session " + _options.settings.session +
                       " at " + vel::PrintableUrl(_options.settings.nats.url) + ": " +
                       std::to_string(came.size()) + " so far";
    for (std::size_t i = 0; i < came.size(); ++i) line.append(i ? ", " : " (").append(came[i]);
    _options.progress(came.empty() ? line : line + ")");
  };
  tell();
  return _runLoop.Every(std::chrono::seconds(1), tell);
}

void DistributedReview::Broadcast(const Json& iRequest, const Done& iDone) {
  _service.Ask("", iRequest.dump(), [iDone](const vel::LeaderSession::Answers& iAnswers) {
    for (const auto& [name, answer] : iAnswers) {
      const Json reply = Json::parse(answer, nullptr, false);
      if (reply.is_object() && reply.contains("error"))
        return iDone(vel::Status::BadInput(name + ": " + reply["error"].get<std::string>()));
    }
    iDone(vel::Status());
  });
}

void DistributedReview::SetVariable(const std::string& iName, std::optional<std::string> iValue,
                                    Done iDone) {
  vel::SetEnvironmentVariable(iName, iValue);
  _variables.emplace_back(iName, iValue);
  Broadcast({{"op", "set"}, {"variable", VariableJson(iName, iValue)}}, iDone);
}

void DistributedReview::SetProjectLevel(int iLevel, Done iDone) {
  vel::SetProjectActivationLevel(iLevel);
  _projectLevel = iLevel;
  Broadcast({{"op", "project-level"}, {"level", iLevel}}, iDone);
}

void DistributedReview::DefineDocument(vel::DocumentDefinition iDefinition, Done iDone) {
  if (_library.Find(iDefinition.name))
    return iDone(vel::Status::BadInput("document '" + iDefinition.name + "' is defined already"));
  try {
    _library.Define(iDefinition);
  } catch (const std::invalid_argument& error) {
    return iDone(vel::Status::BadInput(error.what()));
  }
  _documents.push_back(iDefinition);
  Broadcast({{"op", "document"}, {"definition", DocumentJson(iDefinition)}}, iDone);
}

std::vector<std::string> DistributedReview::OrderedObservers() const {
  std::vector<std::string> names = _service.Observers();
  std::stable_sort(names.begin(), names.end(),
                   [](const std::string& a, const std::string& b) { return Rank(a) < Rank(b); });
  return names;
}

std::string DistributedReview::ReportRequest() const {
  return Json{{"op", "report"}, {"trace", _options.trace != nullptr}}.dump();
}

void DistributedReview::TakeReport(const std::string& iName, const std::string& iAnswer) {
  const Json reply = Json::parse(iAnswer, nullptr, false);
  if (!reply.is_object() || !reply.contains("state")) return;
  try {
    _observerStates.insert_or_assign(iName, ParticipantFromJson(reply["state"]));
  } catch (const Json::exception&) {
    return;
  }
  if (_options.trace && reply.contains("trace") && reply["trace"].is_array())
    for (const Json& line : reply["trace"])
      if (line.is_string()) *_options.trace << line.get<std::string>() << "\n";
}

void DistributedReview::Settle(const Done& iDone) {
  _service.Ask("", ReportRequest(), [this, iDone](vel::LeaderSession::Answers iAnswers) {
    // One that came while this was asked keeps the state its own request brought.
    const std::vector<std::string> present = _service.Observers();
    std::erase_if(_observerStates, [&](const auto& iState) {
      return std::find(present.begin(), present.end(), iState.first) == present.end();
    });
    for (const std::string& name : OrderedObservers())
      if (const auto answer = iAnswers.find(name); answer != iAnswers.end())
        TakeReport(name, answer->second);
    _settled = true;
    iDone(vel::Status());
  });
}

void DistributedReview::ProbeNewcomers() {
  // One brought in step while the leader is idle reports at once: its state
  // counts from then on, and it is caught up.
  for (const vel::LeaderSession::MemberPresence& member : _service.Presence()) {
    if (member.standing != vel::Standing::CatchingUp || _probed.contains(member.name)) continue;
    _probed.insert(member.name);
    _service.Ask(member.name, ReportRequest(),
                 [this, name = member.name](vel::LeaderSession::Answers iAnswers) {
                   _probed.erase(name);
                   if (const auto answer = iAnswers.find(name); answer != iAnswers.end())
                     TakeReport(name, answer->second);
                 });
  }
}

std::optional<PresenceState> DistributedReview::Presence() const {
  PresenceState presence;
  presence.session = _options.settings.session;
  presence.leader = presence.self = _leader.Name();
  presence.server = _service.Server();
  presence.participants.push_back({_leader.Name(), "leader", "this process", {}, {}, false});
  std::vector<vel::LeaderSession::MemberPresence> members = _service.Presence();
  std::stable_sort(members.begin(), members.end(),
                   [](const auto& iA, const auto& iB) { return Rank(iA.name) < Rank(iB.name); });
  const auto now = vel::LeaderSession::Clock::now();
  for (const vel::LeaderSession::MemberPresence& member : members) {
    const bool catchingUp = member.standing == vel::Standing::CatchingUp;
    presence.participants.push_back(
        {member.name,
         "observer",
         catchingUp ? "connected" : std::string(vel::StandingName(member.standing)),
         std::chrono::duration_cast<std::chrono::milliseconds>(now - member.lastHeard),
         {},
         catchingUp});
  }
  return presence;
}

Review::LaterStep DistributedReview::SettledStep(std::function<void(Done)> iWork,
                                                 std::function<Outcome()> iNotes) {
  return [this, iWork = std::move(iWork), iNotes = std::move(iNotes)](const Then<Outcome>& iDone) {
    _settled = false;
    iWork([this, iNotes, iDone](const vel::Status& iWorked) {
      if (!iWorked) return iDone(iWorked);
      Settle([iNotes, iDone](const vel::Status& iSettled) {
        if (!iSettled) return iDone(iSettled);
        iDone(Attempt<Outcome>(iNotes));
      });
    });
  };
}

Outcome DistributedReview::NoteAll(const std::string& iLeader,
                                   const std::string& iObservers) const {
  Outcome outcome;
  outcome.Note("leader", iLeader);
  for (const std::string& name : OrderedObservers()) outcome.Note(name, iObservers);
  return outcome;
}

void DistributedReview::Prepare(const Command& iCommand, Then<LaterStep> iReady) {
  switch (iCommand.verb) {
    case Verb::Start:
      if (_service.Active()) return iReady(vel::Status::BadInput("a co-review is running already"));
      return iReady(SettledStep(
          [this](const Done& iWorked) {
            _service.Start();
            iWorked(vel::Status());
          },
          [this] { return NoteAll("leads the co-review", "follows the co-review"); }));
    case Verb::End:
      if (!_service.Active()) return iReady(vel::Status::BadInput("no co-review is running"));
      return iReady(SettledStep(
          [this](const Done& iWorked) {
            _service.End();
            iWorked(vel::Status());
          },
          [this] { return NoteAll("the co-review has ended", "the co-review has ended"); }));
    case Verb::Sync:
      if (!_service.Active()) return iReady(vel::Status::BadInput("no co-review is running"));
      return iReady(SettledStep(
          [this](const Done& iWorked) {
            _service.Sync();
            iWorked(vel::Status());
          },
          [] {
            Outcome outcome;
            outcome.Note("leader", "forced synchronization of every messenger");
            return outcome;
          }));
    case Verb::Join:
      if (!_service.Active()) return iReady(vel::Status::BadInput("no co-review is running"));
      if (!_options.spawn)
        return iReady(vel::Status::BadInput(
            "'join' starts an observer under 'coreview run' only: here an observer joins by "
            "running 'coreview observe'"));
      return iReady(SettledStep(
          [this](const Done& iWorked) {
            // Numbered past every name given, those that left included.
            std::vector<std::string> given;
            for (const auto& member : _service.Presence()) given.push_back(member.name);
            const std::string name = vel::NextObserverName(given);
            if (vel::Status spawned = AttemptDone([&] { _options.spawn(name); }); !spawned)
              return iWorked(spawned);
            _service.WaitForObservers(
                {name}, kGatherLimit, [name, iWorked](const std::vector<std::string>& iMissing) {
                  iWorked(iMissing.empty()
                              ? vel::Status()
                              : vel::Status::Failed(name + " did not take part within 30 s"));
                });
          },
          [] {
            Outcome outcome;
            outcome.Note("leader", "forced synchronization of every messenger");
            return outcome;
          }));
    default:
      return PrepareAction(iCommand, iReady);
  }
}

void DistributedReview::AskObserver(const std::string& iName, const char* iOp,
                                    const std::string& iCommand, const Then<Json>& iDone) {
  _service.Ask(iName, Json{{"op", iOp}, {"command", iCommand}}.dump(),
               [iName, iDone](vel::LeaderSession::Answers iAnswers) {
                 const auto answer = iAnswers.find(iName);
                 if (answer == iAnswers.end())
                   return iDone(vel::Status::BadInput(iName + " has left the co-review"));
                 Json reply = Json::parse(answer->second, nullptr, false);
                 if (!reply.is_object())
                   return iDone(vel::Status::BadInput(iName + " gave no answer that can be read"));
                 if (reply.contains("error"))
                   return iDone(vel::Status::BadInput(reply["error"].get<std::string>()));
                 iDone(std::move(reply));
               });
}

void DistributedReview::PrepareAction(const Command& iCommand, const Then<LaterStep>& iReady) {
  const bool workshop = iCommand.verb == Verb::Workshop;
  const std::string workshopName = iCommand.args.empty() ? std::string() : iCommand.args.front();
  // A name used with workshop is a workshop for every participant first.
  const auto announceWorkshop = [this, workshop, workshopName](const Done& iAnnounced) {
    if (!workshop) return iAnnounced(vel::Status());
    _workshops.insert(workshopName);
    _leader.workshops.insert(workshopName);
    Broadcast({{"op", "workshop"}, {"name", workshopName}}, iAnnounced);
  };
  if (iCommand.participant == "leader") {
    vel::Expected<PreparedAction> action = Attempt<PreparedAction>([&] {
      vel::CurrentParticipantScope scope(&_leader);
      return coreview::PrepareAction(_leader, iCommand);
    });
    if (!action) return iReady(action.GetStatus());
    auto outcome = std::make_shared<Outcome>();
    return iReady(SettledStep(
        [this, announceWorkshop, outcome, action = std::move(*action)](const Done& iWorked) {
          announceWorkshop([this, outcome, action, iWorked](const vel::Status& iAnnounced) {
            if (!iAnnounced) return iWorked(iAnnounced);
            iWorked(AttemptDone([&] { _service.Act([&] { *outcome = action(); }); }));
          });
        },
        [outcome] { return *outcome; }));
  }
  const std::vector<std::string> observers = _service.Observers();
  if (std::find(observers.begin(), observers.end(), iCommand.participant) == observers.end())
    return iReady(vel::Status::BadInput("unknown participant '" + iCommand.participant + "'"));
  AskObserver(
      iCommand.participant, "check", iCommand.text,
      [this, iReady, announceWorkshop, name = iCommand.participant,
       text = iCommand.text](const vel::Expected<Json>& iChecked) {
        if (!iChecked) return iReady(iChecked.GetStatus());
        auto outcome = std::make_shared<Outcome>();
        iReady(SettledStep(
            [this, announceWorkshop, outcome, name, text](const Done& iWorked) {
              announceWorkshop([this, outcome, name, text, iWorked](const vel::Status& iAnnounced) {
                if (!iAnnounced) return iWorked(iAnnounced);
                AskObserver(name, "act", text,
                            [outcome, name, iWorked](vel::Expected<Json> iReply) {
                              if (!iReply) return iWorked(iReply.GetStatus());
                              const Json& reply = *iReply;
                              if (reply.contains("notes") && reply["notes"].is_array())
                                for (const Json& note : reply["notes"])
                                  if (note.is_string())
                                    outcome->Note(name, note.get<std::string>());
                              iWorked(vel::Status());
                            });
              });
            },
            [outcome] { return *outcome; }));
      });
}

void DistributedReview::States(Then<std::vector<ParticipantState>> iDone) {
  const auto answer = [this, iDone] {
    std::vector<ParticipantState> states{Capture(_leader, true)};
    for (const std::string& name : OrderedObservers())
      if (auto state = _observerStates.find(name); state != _observerStates.end())
        states.push_back(state->second);
    iDone(std::move(states));
  };
  if (_settled) return answer();
  Settle([answer, iDone](const vel::Status& iSettled) {
    if (!iSettled) return iDone(iSettled);
    answer();
  });
}

namespace {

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

class Observer {
 public:
  Observer(const ObserverOptions& iOptions, std::ostream& oOut)
      : _options(iOptions),
        _out(oOut),
        _self(iOptions.name, WithSamples(_library)),
        _service(_self, iOptions.settings, _runLoop) {
    _service.SetSetupHandler([this](const std::string& iSetup) { Setup(iSetup); });
    _service.SetRequestHandler([this](const std::string& iBody) { return Handle(iBody); });
    for (const vel::DocumentDefinition& document : iOptions.documents) {
      if (_library.Find(document.name))
        throw std::runtime_error("document '" + document.name + "' is defined already");
      _library.Define(document);
    }
  }

  vel::ObserverSession& Service() { return _service; }
  vel::RunLoop& Loop() { return _runLoop; }
  ParticipantState State() { return Capture(_self, false); }

  // Who takes part, as this observer knows: the leader as it hears it, itself,
  // and the others as the leader last told.
  PresenceState Presence() const {
    PresenceState presence;
    presence.session = _service.Session();
    presence.leader = std::string(vel::kLeaderName);
    presence.self = _self.Name();
    presence.server = _service.Server();
    PresenceEntry leader{presence.leader, "leader", "awaited", {}, {}, false};
    if (const auto heard = _service.LeaderLastHeard()) {
      leader.connection = _service.LeaderSilent() ? "silent" : "connected";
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

  // What its frame did since it last said so.
  void Report() {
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

 private:
  void Setup(const std::string& iSetup) {
    const Json setup = Json::parse(iSetup, nullptr, false);
    if (!setup.is_object()) return;
    for (const Json& document : setup.value("documents", Json::array())) Define(document);
    for (const Json& variable : setup.value("variables", Json::array())) ApplyVariable(variable);
    if (setup.contains("projectLevel"))
      vel::SetProjectActivationLevel(setup["projectLevel"].get<int>());
    for (const Json& name : setup.value("workshops", Json::array()))
      _self.workshops.insert(name.get<std::string>());
  }

  void Define(const Json& iDocument) {
    vel::DocumentDefinition definition = DocumentFrom(iDocument);
    if (!_library.Find(definition.name)) _library.Define(std::move(definition));
  }

  std::string Handle(const std::string& iBody) {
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
        PreparedAction action = [&] {
          vel::CurrentParticipantScope scope(&_self);
          return PrepareAction(_self, command);
        }();
        if (op == "act") {
          Outcome outcome;
          _service.Act([&] { outcome = action(); });
          Json notes = Json::array();
          if (auto mine = outcome.notes.find(_self.Name()); mine != outcome.notes.end())
            for (const std::string& note : mine->second) notes.push_back(note);
          reply["notes"] = notes;
        }
      } else if (op == "document") {
        Define(request.at("definition"));
      } else if (op == "set") {
        ApplyVariable(request.at("variable"));
      } else if (op == "project-level") {
        vel::SetProjectActivationLevel(request.at("level").get<int>());
      } else if (op == "workshop") {
        _self.workshops.insert(request.at("name").get<std::string>());
      } else if (op != "settle") {
        reply["error"] = "unknown request '" + op + "'";
      }
    } catch (const BadInput& error) {
      reply["error"] = error.what();
    } catch (const LineError& error) {
      reply["error"] = error.what();
    } catch (const std::exception& error) {
      reply["error"] = std::string("bad request: ") + error.what();
    }
    return reply.dump(-1, ' ', false, Json::error_handler_t::replace);
  }

  const ObserverOptions& _options;
  std::ostream& _out;
  vel::DocumentLibrary _library;
  vel::RunLoop _runLoop;
  vel::Participant _self;
  vel::ObserverSession _service;
  std::optional<ParticipantState> _last;
};

// Whether this process may read what is typed: an observer started in the
// background of a shell would be stopped by reading its terminal.
bool MayRead(int iFd) {
  return isatty(iFd) == 0 || tcgetpgrp(iFd) == getpgrp();
}

// A line that a person typed at an observer: answered on oOut, or told on
// oErr; false once the person asks to leave.
bool ObserverCommand(const std::string& iLine, const Observer& iObserver, std::ostream& oOut,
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

int RunObserver(const ObserverOptions& iOptions, std::ostream& oOut, std::ostream& oErr) {
  Observer observer(iOptions, oOut);
  observer.Service().SetNoteListener(
      [&oOut, &oErr](vel::SessionNote iKind, const std::string& iLine) {
        std::ostream& to = iKind == vel::SessionNote::Event ? oOut : oErr;
        to << "coreview: " << iLine << "\n";
        to.flush();
      });
  std::signal(SIGINT, OnStopSignal);
  std::signal(SIGTERM, OnStopSignal);
  oOut << "coreview: waiting for the leader of session " << iOptions.settings.session << " at "
       << vel::PrintableUrl(iOptions.settings.nats.url) << "\n";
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
  if (observer.Service().Closed())
    oOut << "coreview: the session is over: " << observer.Service().Ending() << "\n";
  else
    oOut << "coreview: " << observer.State().name << " leaves the session\n";
  oOut.flush();
  if (!iOptions.json.empty()) {
    nlohmann::ordered_json json;
    json["participants"] = nlohmann::ordered_json::array({ToJson(observer.State())});
    json["presence"] = ToJson(observer.Presence());
    const std::string text =
        json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    if (iOptions.json == "-") {
      oOut << text;
    } else {
      std::ofstream out(iOptions.json, std::ios::binary | std::ios::trunc);
      out << text;
      if (!out) throw std::runtime_error("cannot write " + iOptions.json);
    }
  }
  return 0;
}

}  // namespace coreview
