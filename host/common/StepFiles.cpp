// Documents read from STEP files through the STEP library.
#include <algorithm>
#include <stdexcept>
#include <utility>

#include "DocumentFiles.h"
#include "FileMessages.h"
#include "Progress.h"
#include "vel/step/Digest.h"
#include "vel/step/EntityNames.h"
#include "vel/step/Import.h"

namespace coreview {

namespace {

// What the import does, its failures as a document file's.
template <class Work>
auto Importing(const std::filesystem::path& iFile, Work&& iWork) {
  try {
    return std::forward<Work>(iWork)();
  } catch (const vel::step::ImportError& error) {
    throw DocumentFileError(error.what(), error.outOfMemory);
  } catch (const std::invalid_argument& error) {
    throw DocumentFileError(iFile.string() + ": " + error.what());
  }
}

DocumentFile FromModel(const std::filesystem::path& iFile,
                       std::shared_ptr<const vel::step::Model> iModel) {
  DocumentFile file;
  file.definition = iModel->Definition();
  file.sha256 = iModel->Sha256();
  file.parts = iModel->PartCount();
  for (const vel::step::MissingReference& missing : iModel->MissingReferences()) {
    const auto parts = std::count_if(
        iModel->Entities().begin(), iModel->Entities().end(),
        [&](const vel::step::ModelEntity& iEntity) { return iEntity.missingFile == missing.file; });
    file.warnings.push_back(iFile.string() + ": external reference '" +
                            vel::step::Printable(missing.file) + "' " + missing.reason + ": " +
                            std::to_string(parts) + (parts == 1 ? " part has" : " parts have") +
                            " no shape");
  }
  file.model = std::move(iModel);
  return file;
}

}  // namespace

DocumentFile ReadDocumentFile(const std::filesystem::path& iFile, const std::string& iName) {
  vel::step::ImportOptions options;
  options.document = iName;
  ProgressLine progress("reading " + ShownFileName(iFile.string()));
  options.progress = [&progress](double iDone) { progress.Update(iDone); };
  return FromModel(iFile, Importing(iFile, [&] { return vel::step::Import(iFile, options); }));
}

DocumentFile ReadDocumentCopy(
    const std::filesystem::path& iFile,
    const std::function<std::string(const std::string& iDigest)>& iNameOf) {
  const std::string bytes = Importing(iFile, [&] { return vel::step::ReadFileBytes(iFile); });
  vel::step::ImportOptions options;
  options.document = iNameOf(vel::step::Sha256Hex(bytes));
  ProgressLine progress("reading " + ShownFileName(iFile.string()));
  options.progress = [&progress](double iDone) { progress.Update(iDone); };
  return FromModel(iFile,
                   Importing(iFile, [&] { return vel::step::ImportBytes(bytes, iFile, options); }));
}

}  // namespace coreview
