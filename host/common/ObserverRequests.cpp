#include "ObserverRequests.h"

#include <algorithm>
#include <filesystem>

#include "Actions.h"
#include "DocumentFiles.h"
#include "Script.h"
#include "vel/frame/Settings.h"

namespace coreview {
namespace {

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

void ObserverRequests::Setup(const vel::ReviewSetup& iSetup) {
  for (const auto& [name, value] : iSetup.variables) vel::SetEnvironmentVariable(name, value);
  if (iSetup.projectLevel) vel::SetProjectActivationLevel(*iSetup.projectLevel);
  _self.workshops.insert(iSetup.workshops.begin(), iSetup.workshops.end());
}

void ObserverRequests::Define(const vel::SharedDocument& iDocument) {
  vel::Status defined;
  if (iDocument.FromFile()) {
    defined = DefineFile(iDocument);
  } else if (!_library.Find(iDocument.definition.name)) {
    defined = _library.Define(iDocument.definition);
  }
  // Told: its windows are not opened here, and the observer follows the rest.
  if (!defined)
    _self.ShowNotice({"coreview", "Document not defined",
                      "the leader's document cannot be defined: " + defined.Why()});
}

vel::Status ObserverRequests::DefineFile(const vel::SharedDocument& iFile) {
  const std::string& name = iFile.definition.name;
  if (_library.Find(name)) return vel::Status();
  if (!_readsLeaderFiles) {
    const bool known = std::any_of(_lacking.begin(), _lacking.end(), [&](const Lacking& iLacking) {
      return iLacking.document == name;
    });
    if (!known)
      _lacking.push_back({name, iFile.definition.digest,
                          std::filesystem::path(iFile.definition.file).filename().string()});
    return vel::Status();
  }
  vel::Expected<DocumentFile> read = ReadDocumentFile(iFile.definition.file, name);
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

vel::ReviewAnswer ObserverRequests::Handle(const vel::ReviewRequest& iRequest) {
  vel::ReviewAnswer answer;
  // Ok, or why the request cannot be done, told in the answer.
  vel::Status handled;
  switch (iRequest.kind) {
    case vel::RequestKind::Settle:
      break;
    case vel::RequestKind::Report:
      _hooks.report();
      answer.state = _hooks.state();
      if (iRequest.trace) answer.trace = TakeLines(_trace);
      break;
    case vel::RequestKind::Check:
    case vel::RequestKind::Act:
      handled = CheckOrAct(iRequest.kind == vel::RequestKind::Act, iRequest.command, answer);
      break;
    case vel::RequestKind::Set:
      vel::SetEnvironmentVariable(iRequest.variable, iRequest.value);
      break;
    case vel::RequestKind::ProjectLevel:
      vel::SetProjectActivationLevel(iRequest.level);
      break;
    case vel::RequestKind::Workshops:
      _self.workshops.insert(iRequest.names.begin(), iRequest.names.end());
      break;
  }
  if (!handled) answer.error = handled.Why();
  return answer;
}

vel::Status ObserverRequests::CheckOrAct(bool iAct, const std::string& iLine,
                                         vel::ReviewAnswer& oReply) {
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
  oReply.notes = std::move(notes);
  return vel::Status();
}

}  // namespace coreview
