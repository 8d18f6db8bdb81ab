#include "ObserverRequests.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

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
  // leader writes is told and none of it applies, and nothing is thrown into
  // the loop that delivered it.
  NewcomerSettings settings;
  try {
    settings = ReadSetup(iSetup);
  } catch (const std::invalid_argument& error) {
    _self.ShowNotice({"coreview", "Settings not applied",
                      std::string("the leader's settings cannot be read: ") + error.what()});
    return;
  }
  ApplySetup(settings, _self.workshops);
}

void ObserverRequests::Define(const std::string& iDefinition) {
  try {
    const Json document = Json::parse(iDefinition);
    if (document.contains("digest")) return DefineFile(document);
    vel::DocumentDefinition definition = DocumentFrom(document);
    if (!_library.Find(definition.name)) _library.Define(std::move(definition));
  } catch (const DocumentFileError& error) {
    _self.ShowNotice({"coreview", "Document not read", error.what()});
  } catch (const std::exception& error) {
    // Told, not thrown into the loop that delivered it: its windows are not
    // opened here, and the observer follows the rest.
    _self.ShowNotice({"coreview", "Document not defined",
                      std::string("the leader's document cannot be defined: ") + error.what()});
  }
}

void ObserverRequests::DefineFile(const Json& iFile) {
  const std::string name = iFile.at("name").get<std::string>();
  if (_library.Find(name)) return;
  if (!_readsLeaderFiles) {
    const bool known = std::any_of(_lacking.begin(), _lacking.end(), [&](const Lacking& iLacking) {
      return iLacking.document == name;
    });
    if (!known)
      _lacking.push_back({name, iFile.at("digest").get<std::string>(),
                          std::filesystem::path(iFile.value("file", "")).filename().string()});
    return;
  }
  DocumentFile read = ReadDocumentFile(iFile.at("file").get<std::string>(), name);
  _library.Define(std::move(read.definition));
}

std::string ObserverRequests::LackingWithDigest(const std::string& iDigest,
                                                const std::string& iFile) const {
  for (const Lacking& lacking : _lacking)
    if (lacking.digest == iDigest) return lacking.document;
  std::string leaders;
  for (const Lacking& lacking : _lacking)
    leaders += (leaders.empty() ? "" : ", ") + lacking.document + "'s " +
               lacking.digest.substr(0, 12) + "...";
  throw DocumentFileError(iFile + " is not a copy of the leader's file: its SHA-256 is " +
                          iDigest.substr(0, 12) + "..., the leader's " +
                          (leaders.empty() ? std::string("none that is lacking here") : leaders));
}

void ObserverRequests::DefineCopy(vel::DocumentDefinition iDefinition) {
  std::erase_if(_lacking, [&](const Lacking& iLacking) {
    return iLacking.document == iDefinition.name && iLacking.digest == iDefinition.digest;
  });
  _library.Define(std::move(iDefinition));
}

std::string ObserverRequests::Handle(const std::string& iBody) {
  Json reply = Json::object();
  try {
    const Json request = Json::parse(iBody);
    const std::string op = request.at("op").get<std::string>();
    if (op == "report") {
      _hooks.report();
      reply["state"] = ToJson(_hooks.state());
      if (request.value("trace", false)) reply["trace"] = TakeLines(_trace);
    } else if (op == "check" || op == "act") {
      Command command;
      if (!ParseLine(request.at("command").get<std::string>(), command))
        throw BadInput("no command");
      if (op == "check") {
        vel::CurrentParticipantScope scope(&_self);
        PrepareAction(_self, command);
      } else {
        const Outcome outcome = _hooks.act(command);
        std::vector<std::string> notes;
        if (auto mine = outcome.notes.find(_self.Name()); mine != outcome.notes.end())
          notes = mine->second;
        if (_hooks.notes && !notes.empty()) _hooks.notes(notes);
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

}  // namespace coreview
