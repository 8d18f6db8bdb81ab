#include "DocumentFiles.h"

namespace coreview {

Command LoadCommand(const std::string& iFile) {
  Command command;
  command.verb = Verb::Load;
  command.args = {iFile};
  command.text = "load " + FormatText(iFile);
  return command;
}

std::string DocumentFiles::Load(Review& ioReview, const std::string& iScript,
                                const Command& iCommand, std::ostream& oErr) {
  std::filesystem::path file(iCommand.args.at(0));
  if (file.is_relative()) file = std::filesystem::path(iScript).parent_path() / file;
  DocumentFile read;
  try {
    read = ReadDocumentFile(file, iCommand.args.size() > 1 ? iCommand.args[1] : "");
  } catch (const DocumentFileError& error) {
    throw BadInput(error.what());
  }
  const std::string name = read.definition.name;
  const std::size_t entities = read.definition.entities.size();
  try {
    ioReview.DefineDocument(std::move(read.definition));
  } catch (const BadInput& error) {
    throw BadInput(file.string() + ": " + error.what() +
                   " (load FILE as NAME gives it another name)");
  }
  for (const std::string& warning : read.warnings) oErr << warning << "\n";
  if (read.model) _models.insert_or_assign(name, std::move(read.model));
  return "document " + name + ": " + std::to_string(entities) + " entities, " +
         std::to_string(read.parts) + " of them parts";
}

std::shared_ptr<const vel::step::Model> DocumentFiles::Model(std::string_view iDocument) const {
  const auto found = _models.find(iDocument);
  return found == _models.end() ? nullptr : found->second;
}

}  // namespace coreview
