#include "ObserverRequests.h"

#include <algorithm>
#include <filesystem>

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
  if (_library.Find(name)) return vel::Status();
  if (!_readsLeaderFiles) {
    const bool known = std::any_of(_lacking.begin(), _lacking.end(), [&](const Lacking& iLacking) {
      return iLacking.document == name;
    });
    if (!known)
      _lacking.push_back({name, iFile.at("digest").get<std::string>(),
                          std::filesystem::path(iFile.value("file", "")).filename().string()});
    return vel::Status();
  }
  vel::Expected<DocumentFile> read = ReadDocumentFile(iFile.at("file").get<std::string>(), name);
  if (!read) {
    _self.ShowNotice({"coreview", "Document not read", read.GetStatus().Why()});
    return vel::Status();
  }
  return _library.Define(std::move(read->definition));
}

vel::Expected<std::string> ObserverRequests::LackingWithDigest(const std::string& iDigest,
                                                               const std::string& iFile) const {
  for (const Lacking& lacking : _lacking)
    if (lacking.digest == iDigest) return lacking.document;
  std::string leaders;
  for (const Lacking& lacking : _lacking)
    leaders += (leaders.empty() ? "" : ", ") + lacking.document + "'s " +
               lacking.digest.substr(0, 12) + "...";
  return vel::Status::BadInput(
      iFile + " is not a copy of the leader's file: its SHA-256 is " + iDigest.substr(0, 12) +
      "..., the leader's " +
      (leaders.empty() ? std::string("none that is lacking here") : leaders));
}

vel::Status ObserverRequests::DefineCopy(vel::DocumentDefinition iDefinition) {
  std::erase_if(_lacking, [&](const Lacking& iLacking) {
    return iLacking.document == iDefinition.name && iLacking.digest == iDefinition.digest;
  });
  return _library.Define(std::move(iDefinition));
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
