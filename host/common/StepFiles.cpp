// Documents read from STEP files through the STEP library.
#include <algorithm>
#include <stdexcept>

#include "DocumentFiles.h"
#include "FileMessages.h"
#include "Progress.h"
#include "vel/step/EntityNames.h"
#include "vel/step/Import.h"

namespace coreview {

DocumentFile ReadDocumentFile(const std::filesystem::path& iFile, const std::string& iName) {
  vel::step::ImportOptions options;
  options.document = iName;
  ProgressLine progress("reading " + ShownFileName(iFile.string()));
  options.progress = [&progress](double iDone) { progress.Update(iDone); };
  std::shared_ptr<const vel::step::Model> model;
  try {
    model = vel::step::Import(iFile, options);
  } catch (const vel::step::ImportError& error) {
    throw DocumentFileError(error.what(), error.outOfMemory);
  } catch (const std::invalid_argument& error) {
    throw DocumentFileError(iFile.string() + ": " + error.what());
  }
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
