// Documents read from STEP files through the STEP library.
#include <algorithm>

#include "DocumentFiles.h"
#include "FileMessages.h"
#include "Progress.h"
#include "vel/step/EntityNames.h"
#include "vel/step/Import.h"

namespace coreview {

vel::Expected<DocumentFile> ReadDocumentFile(const std::filesystem::path& iFile,
                                             const std::string& iName) {
  vel::step::ImportOptions options;
  options.document = iName;
  ProgressLine progress("reading " + ShownFileName(iFile.string()));
  options.progress = [&progress](double iDone) { progress.Update(iDone); };
  vel::Expected<std::shared_ptr<const vel::step::Model>> imported =
      vel::step::Import(iFile, options);
  if (!imported) return imported.GetStatus();
  std::shared_ptr<const vel::step::Model> model = std::move(*imported);
  DocumentFile file;
  file.definition = model->Definition();
  file.sha256 = model->Sha256();
  file.parts = model->PartCount();
  for (const vel::step::MissingReference& missing : model->MissingReferences()) {
    const auto parts = std::count_if(
        model->Entities().begin(), model->Entities().end(),
        [&](const vel::step::ModelEntity& iEntity) { return iEntity.missingFile == missing.file; });
    file.warnings.push_back(iFile.string() + ": external reference '" +
                            vel::step::Printable(missing.file) + "' " + missing.reason + ": " +
                            std::to_string(parts) + (parts == 1 ? " part has" : " parts have") +
                            " no shape");
  }
  file.model = std::move(model);
  return file;
}

}  // namespace coreview
