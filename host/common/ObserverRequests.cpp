#include "ObserverRequests.h"

#include "Actions.h"
#include "DocumentFiles.h"
#include "Script.h"
#include "SessionSetup.h"
#include "vel/frame/Settings.h"

namespace coreview {
namespace {

using Json = nlohmann::json;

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

ObserverRequests::ObserverRequests(vel::Participant& iSelf, vel::DocumentLibrary& ioLibrary,
                                   bool iReadsLeaderFiles, std::ostringstream* iTrace, Hooks iHooks)
    : _self(iSelf),
      _library(ioLibrary),
      _readsLeaderFiles(iReadsLeaderFiles),
      _trace(iTrace),
      _hooks(std::move(iHooks)) {}

void ObserverRequests::Setup(const std::string& iSetup) {
  // Read whole before any of it applies: a record that is not what the
  // leader writes is told and none of it applies.
  const vel::Expected<NewcomerSettings> settings = ReadSetup(iSetup);
  if (!settings) {
    _self.ShowNotice({"coreview", "Settings not applied",
                      "the leader's settings cannot be read: " + settings.GetStatus().Why()});
    return;
  }
  ApplySetup(*settings, _self.workshops);
}

void ObserverRequests::Define(const std::string& iDefinition) {
  vel::Status defined;
  try {
    const Json document = Json::parse(iDefinition);
    if (document.contains("digest")) {
      defined = DefineFile(document);
    } else {
      vel::DocumentDefinition definition = DocumentFrom(document);
      if (!_library.Find(definition.name)) defined = _library.Define(std::move(definition));
    }
  } catch (const Json::exception& error) {
    defined = vel::Status::BadInput(error.what());
  }
  // Told: its windows are not opened here, and the observer follows the rest.
  if (!defined)
    _self.ShowNotice({"coreview", "Document not defined",
                      "the leader's document cannot be defined: " + defined.Why()});
}

vel::Status ObserverRequests::DefineFile(const Json& iFile) {
  const std::string name = iFile.at("name").get<std::string>();
  if (_library.Find(name) || !_readsLeaderFiles) return vel::Status();
  vel::Expected<DocumentFile> read = ReadDocumentFile(iFile.at("file").get<std::string>(), name);
  if (!read) {
    _self.ShowNotice({"coreview", "Document not read", read.GetStatus().Why()});
    return vel::Status();
  }
  return _library.Define(std::move(read->definition));
}

std::string ObserverRequests::Handle(const std::string& iBody) {
  Json reply = Json::object();
  // Ok, or why the request cannot be done, told in the reply.
  vel::Status handled;
  try {
    const Json request = Json::parse(iBody);
    const std::string op = request.at("op").get<std::string>();
    if (op == "report") {
      _hooks.report();
      reply["state"] = ToJson(_hooks.state());
      if (request.value("trace", false)) reply["trace"] = TakeLines(_trace);
    } else if (op == "check" || op == "act") {
      handled = CheckOrAct(op == "act", request.at("command").get<std::string>(), reply);
    } else if (op == "set") {
      if (vel::Status applied = ApplyVariable(request.at("variable")); !applied)
        handled = vel::Status::BadInput("bad request: " + applied.Why());
    } else if (op == "project-level") {
      vel::SetProjectActivationLevel(request.at("level").get<int>());
    } else if (op == "workshops") {
      for (const Json& name : request.at("names")) _self.workshops.insert(name.get<std::string>());
    } else if (op != "settle") {
      handled = vel::Status::BadInput("unknown request '" + op + "'");
    }
  } catch (const Json::exception& error) {
    handled = vel::Status::BadInput(std::string("bad request: ") + error.what());
  }
  if (!handled) reply["error"] = handled.Why();
  return reply.dump(-1, ' ', false, Json::error_handler_t::replace);
}

vel::Status ObserverRequests::CheckOrAct(bool iAct, const std::string& iLine, Json& oReply) {
  vel::Expected<std::optional<Command>> command = ParseLine(iLine);
  if (!command) return command.GetStatus();
  if (!*command) return vel::Status::BadInput("no command");
  if (!iAct) {
    vel::CurrentParticipantScope scope(&_self);
    return PrepareAction(_self, **command).GetStatus();
  }
  vel::Expected<Outcome> outcome = _hooks.act(**command);
  if (!outcome) return outcome.GetStatus();
  std::vector<std::string> notes;
  if (auto mine = outcome->notes.find(_self.Name()); mine != outcome->notes.end())
    notes = mine->second;
  if (_hooks.notes && !notes.empty()) _hooks.notes(notes);
  oReply["notes"] = notes;
  return vel::Status();
}

}  // namespace coreview
