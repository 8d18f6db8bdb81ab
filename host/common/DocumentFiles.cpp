#include "DocumentFiles.h"

#include <memory>

namespace coreview {

Command LoadCommand(const std::string& iFile) {
  Command command;
  command.verb = Verb::Load;
  command.args = {iFile};
  command.text = "load " + FormatText(iFile);
  return command;
}

void DocumentFiles::Load(Review& ioReview, const std::string& iScript, const Command& iCommand,
                         std::ostream& oErr, const Then<std::string>& iDone) {
  std::filesystem::path file(iCommand.args.at(0));
  if (file.is_relative()) file = std::filesystem::path(iScript).parent_path() / file;
  const std::string asName = iCommand.args.size() > 1 ? iCommand.args[1] : "";
  std::shared_ptr<DocumentFile> read;
  if (auto ahead = _readAhead.find({std::filesystem::absolute(file).lexically_normal(), asName});
      ahead != _readAhead.end()) {
    read = std::make_shared<DocumentFile>(std::move(ahead->second));
    _readAhead.erase(ahead);
  } else {
    vel::Expected<DocumentFile> readFile = ReadDocumentFile(file, asName);
    // Memory that ran out reading it is told at the line, as a file that
    // cannot be read is.
    if (!readFile) return iDone(vel::Status::BadInput(readFile.GetStatus().Why()));
    read = std::make_shared<DocumentFile>(std::move(*readFile));
  }
  vel::DocumentDefinition definition = read->definition;
  ioReview.DefineDocument(
      std::move(definition), [this, read, file, &oErr, iDone](vel::Status iStatus) {
        if (!iStatus) {
          if (iStatus.GetKind() != vel::Status::Kind::BadInput) return iDone(std::move(iStatus));
          return iDone(vel::Status::BadInput(file.string() + ": " + iStatus.Why() +
                                             " (load FILE as NAME gives it another name)"));
        }
        for (const std::string& warning : read->warnings) oErr << warning << "\n";
        const std::string& name = read->definition.name;
        if (read->model) _models.insert_or_assign(name, read->model);
        iDone("document " + name + ": " + std::to_string(read->definition.entities.size()) +
              " entities, " + std::to_string(read->parts) + " of them parts");
      });
}

void DocumentFiles::ReadAhead(const std::filesystem::path& iFile, const std::string& iName,
                              DocumentFile iRead) {
  _readAhead.insert_or_assign({std::filesystem::absolute(iFile).lexically_normal(), iName},
                              std::move(iRead));
}

std::shared_ptr<const vel::step::Model> DocumentFiles::Model(std::string_view iDocument) const {
  const auto found = _models.find(iDocument);
  return found == _models.end() ? nullptr : found->second;
}

std::vector<std::string> DocumentFiles::Names() const {
  std::vector<std::string> names;
  names.reserve(_models.size());
  for (const auto& [name, model] : _models) names.push_back(name);
  return names;
}

}  // namespace coreview
