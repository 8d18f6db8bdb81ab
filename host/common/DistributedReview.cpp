#include "DistributedReview.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "Actions.h"
#include "Timeline.h"
#include "vel/run/Settings.h"

namespace coreview {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

constexpr auto kGatherLimit = 30s;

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
      _service(_leader, vel::Role::Leader, _options.settings, _runLoop) {
  _service.SetSetupProvider([this] { return Setup(); });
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

void DistributedReview::GatherObservers(int iCount) {
  std::vector<std::string> names;
  for (int i = 1; i <= iCount; ++i) names.push_back("observer" + std::to_string(i));
  if (_options.spawn) {
    for (const std::string& name : names) _options.spawn(name);
    const std::vector<std::string> missing = _service.WaitForObservers(names, kGatherLimit);
    if (!missing.empty())
      throw std::runtime_error(missing.front() + " did not take part within 30 s");
  } else {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (static_cast<int>(_service.Observers().size()) < iCount &&
           std::chrono::steady_clock::now() < deadline)
      _service.Pump(50ms);
    if (static_cast<int>(_service.Observers().size()) < iCount)
      throw std::runtime_error("fewer than " + std::to_string(iCount) + " observers came");
  }
  _settled = false;
}

void DistributedReview::Broadcast(const Json& iRequest) {
  for (const auto& [name, answer] : _service.Ask("", iRequest.dump())) {
    const Json reply = Json::parse(answer, nullptr, false);
    if (reply.is_object() && reply.contains("error"))
      throw BadInput(name + ": " + reply["error"].get<std::string>());
  }
}

void DistributedReview::SetVariable(const std::string& iName, std::optional<std::string> iValue) {
  vel::SetEnvironmentVariable(iName, iValue);
  _variables.emplace_back(iName, iValue);
  Broadcast({{"op", "set"}, {"variable", VariableJson(iName, iValue)}});
}

void DistributedReview::SetProjectLevel(int iLevel) {
  vel::SetProjectActivationLevel(iLevel);
  _projectLevel = iLevel;
  Broadcast({{"op", "project-level"}, {"level", iLevel}});
}

void DistributedReview::DefineDocument(vel::DocumentDefinition iDefinition) {
  if (_library.Find(iDefinition.name))
    throw BadInput("document '" + iDefinition.name + "' is defined already");
  try {
    _library.Define(iDefinition);
  } catch (const std::invalid_argument& error) {
    throw BadInput(error.what());
  }
  _documents.push_back(iDefinition);
  Broadcast({{"op", "document"}, {"definition", DocumentJson(iDefinition)}});
}

void DistributedReview::RequireActive() const {
  if (!_service.Active()) throw BadInput("no co-review is running");
}

std::vector<std::string> DistributedReview::OrderedObservers() const {
  std::vector<std::string> names = _service.Observers();
  std::stable_sort(names.begin(), names.end(),
                   [](const std::string& a, const std::string& b) { return Rank(a) < Rank(b); });
  return names;
}

void DistributedReview::Settle() {
  const Json request = {{"op", "report"}, {"trace", _options.trace != nullptr}};
  const std::map<std::string, std::string> answers = _service.Ask("", request.dump());
  _observerStates.clear();
  for (const std::string& name : OrderedObservers()) {
    const auto answer = answers.find(name);
    if (answer == answers.end()) continue;
    const Json reply = Json::parse(answer->second, nullptr, false);
    if (!reply.is_object() || !reply.contains("state")) continue;
    try {
      _observerStates.emplace(name, ParticipantFromJson(reply["state"]));
    } catch (const Json::exception&) {
      continue;
    }
    if (_options.trace && reply.contains("trace") && reply["trace"].is_array())
      for (const Json& line : reply["trace"])
        if (line.is_string()) *_options.trace << line.get<std::string>() << "\n";
  }
  _settled = true;
}

Review::Step DistributedReview::Prepare(const Command& iCommand) {
  const auto noteAll = [this](const std::string& iLeader, const std::string& iObservers) {
    Outcome outcome;
    outcome.Note("leader", iLeader);
    for (const std::string& name : OrderedObservers()) outcome.Note(name, iObservers);
    return outcome;
  };
  switch (iCommand.verb) {
    case Verb::Start:
      if (_service.Active()) throw BadInput("a co-review is running already");
      return [this, noteAll] {
        _settled = false;
        _service.Start();
        Settle();
        return noteAll("leads the co-review", "follows the co-review");
      };
    case Verb::End:
      RequireActive();
      return [this, noteAll] {
        _settled = false;
        _service.End();
        Settle();
        return noteAll("the co-review has ended", "the co-review has ended");
      };
    case Verb::Sync:
      RequireActive();
      return [this] {
        _settled = false;
        _service.Sync();
        Settle();
        Outcome outcome;
        outcome.Note("leader", "forced synchronization of every messenger");
        return outcome;
      };
    case Verb::Join:
      RequireActive();
      if (!_options.spawn)
        throw BadInput(
            "'join' starts an observer under 'coreview run' only: here an observer joins by "
            "running 'coreview observe'");
      return [this] {
        _settled = false;
        const std::string name = "observer" + std::to_string(_service.Observers().size() + 1);
        _options.spawn(name);
        if (!_service.WaitForObservers({name}, kGatherLimit).empty())
          throw std::runtime_error(name + " did not take part within 30 s");
        Settle();
        Outcome outcome;
        outcome.Note("leader", "forced synchronization of every messenger");
        return outcome;
      };
    default:
      return PrepareAction(iCommand);
  }
}

Review::Step DistributedReview::PrepareAction(const Command& iCommand) {
  const bool workshop = iCommand.verb == Verb::Workshop;
  const std::string workshopName = iCommand.args.empty() ? std::string() : iCommand.args.front();
  // A name used with workshop is a workshop for every participant first.
  const auto announceWorkshop = [this, workshop, workshopName] {
    if (!workshop) return;
    _workshops.insert(workshopName);
    _leader.workshops.insert(workshopName);
    Broadcast({{"op", "workshop"}, {"name", workshopName}});
  };
  if (iCommand.participant == "leader") {
    PreparedAction action = [&] {
      vel::CurrentParticipantScope scope(&_leader);
      return coreview::PrepareAction(_leader, iCommand);
    }();
    return [this, action = std::move(action), announceWorkshop] {
      _settled = false;
      announceWorkshop();
      Outcome outcome;
      _service.Act([&] { outcome = action(); });
      Settle();
      return outcome;
    };
  }
  const std::vector<std::string> observers = _service.Observers();
  if (std::find(observers.begin(), observers.end(), iCommand.participant) == observers.end())
    throw BadInput("unknown participant '" + iCommand.participant + "'");
  const auto ask = [this, name = iCommand.participant, text = iCommand.text](const char* iOp) {
    const auto answers = _service.Ask(name, Json{{"op", iOp}, {"command", text}}.dump());
    const auto answer = answers.find(name);
    if (answer == answers.end()) throw BadInput(name + " has left the co-review");
    Json reply = Json::parse(answer->second, nullptr, false);
    if (!reply.is_object()) throw BadInput(name + " gave no answer that can be read");
    if (reply.contains("error")) throw BadInput(reply["error"].get<std::string>());
    return reply;
  };
  ask("check");
  return [this, ask, announceWorkshop, name = iCommand.participant] {
    _settled = false;
    announceWorkshop();
    const Json reply = ask("act");
    Outcome outcome;
    if (reply.contains("notes") && reply["notes"].is_array())
      for (const Json& note : reply["notes"])
        if (note.is_string()) outcome.Note(name, note.get<std::string>());
    Settle();
    return outcome;
  };
}

std::vector<ParticipantState> DistributedReview::States() {
  if (!_settled) Settle();
  std::vector<ParticipantState> states{Capture(_leader, true)};
  for (const std::string& name : OrderedObservers())
    if (auto state = _observerStates.find(name); state != _observerStates.end())
      states.push_back(state->second);
  return states;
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
        _service(_self, vel::Role::Observer, iOptions.settings, _runLoop) {
    _service.SetSetupHandler([this](const std::string& iSetup) { Setup(iSetup); });
    _service.SetRequestHandler([this](const std::string& iBody) { return Handle(iBody); });
    for (const vel::DocumentDefinition& document : iOptions.documents) {
      if (_library.Find(document.name))
        throw std::runtime_error("document '" + document.name + "' is defined already");
      _library.Define(document);
    }
  }

  vel::DistributedCoReview& Service() { return _service; }
  ParticipantState State() { return Capture(_self, false); }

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
  vel::DistributedCoReview _service;
  std::optional<ParticipantState> _last;
};

}  // namespace

int RunObserver(const ObserverOptions& iOptions, std::ostream& oOut, std::ostream& oErr) {
  Observer observer(iOptions, oOut);
  observer.Service().SetNoteListener(
      [&oOut, &oErr](vel::DistributedCoReview::Note iKind, const std::string& iLine) {
        std::ostream& to = iKind == vel::DistributedCoReview::Note::Fault ? oErr : oOut;
        to << (iKind == vel::DistributedCoReview::Note::Fault ? "coreview: " : "") << iLine << "\n";
        to.flush();
      });
  std::signal(SIGINT, OnStopSignal);
  std::signal(SIGTERM, OnStopSignal);
  oOut << "waiting for the leader of session " << iOptions.settings.session << " at "
       << vel::PrintableUrl(iOptions.settings.nats.url) << "\n";
  oOut.flush();
  bool welcomed = false;
  while (!observer.Service().Closed() && !stopRequested) {
    observer.Service().Pump(100ms);
    if (!welcomed && observer.Service().Welcomed()) {
      welcomed = true;
      oOut << "taking part as " << observer.State().name << "\n";
      observer.Report();
    }
  }
  if (!observer.Service().Refusal().empty()) {
    oErr << "coreview: the leader refused this observer: " << observer.Service().Refusal() << "\n";
    return 2;
  }
  observer.Report();
  oOut << "the session is over\n";
  oOut.flush();
  if (!iOptions.json.empty()) {
    nlohmann::ordered_json json;
    json["participants"] = nlohmann::ordered_json::array({ToJson(observer.State())});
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
