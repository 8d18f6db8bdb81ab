#include "ObserverReview.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <iostream>
#include <stdexcept>

#include "Actions.h"
#include "DocumentFiles.h"
#include "SessionSetup.h"
#include "Timeline.h"
#include "vel/run/Settings.h"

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
  const std::string text =
      json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  if (iFile == "-") {
    std::cout << text << std::flush;
    return;
  }
  std::ofstream out(iFile, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + iFile);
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
        std::ostream& to = iKind == vel::SessionNote::Fault ? oErr : oOut;
        to << (iKind == vel::SessionNote::Fault ? "coreview: " : "") << iLine << "\n";
        to.flush();
      });
  std::signal(SIGINT, OnStopSignal);
  std::signal(SIGTERM, OnStopSignal);
  oOut << "waiting for the leader of session " << iOptions.settings.session << " at "
       << vel::PrintableUrl(iOptions.settings.nats.url) << "\n";
  oOut.flush();
  bool welcomed = false;
  // The observer process's own top-level loop.
  while (!observer.Service().Closed() && !stopRequested) {
    observer.Loop().RunOne(100ms);
    if (!welcomed && observer.Service().Welcomed()) {
      welcomed = true;
      oOut << "taking part as " << observer.State().name << "\n";
      observer.Report();
      oOut.flush();
    }
  }
  if (!observer.Service().Refusal().empty()) {
    oErr << "coreview: the leader refused this observer: " << observer.Service().Refusal() << "\n";
    return 2;
  }
  observer.Report();
  oOut << "the session is over\n";
  oOut.flush();
  if (!iOptions.json.empty()) observer.WriteJson(iOptions.json);
  return 0;
}

}  // namespace coreview
