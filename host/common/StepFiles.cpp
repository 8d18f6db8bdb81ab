// Documents read from STEP files through the STEP library.
#include <algorithm>
#include <utility>

#include "DocumentFiles.h"
#include "FileMessages.h"
#include "Progress.h"
#include "vel/step/Digest.h"
#include "vel/step/EntityNames.h"
#include "vel/step/Import.h"

namespace coreview {
namespace {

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

// The import's model as a document file, or why there is none.
vel::Expected<DocumentFile> FromImport(
    const std::filesystem::path& iFile,
    const vel::Expected<std::shared_ptr<const vel::step::Model>>& iImported) {
  if (!iImported) return iImported.GetStatus();
  return FromModel(iFile, *iImported);
}

}  // namespace

vel::Expected<DocumentFile> ReadDocumentFile(const std::filesystem::path& iFile,
                                             const std::string& iName) {
  vel::step::ImportOptions options;
  options.document = iName;
  ProgressLine progress("reading " + ShownFileName(iFile.string()));
  options.progress = [&progress](double iDone) { progress.Update(iDone); };
  return FromImport(iFile, vel::step::Import(iFile, options));
}

vel::Expected<DocumentFile> ReadDocumentFile(const std::filesystem::path& iFile,
                                             const std::string& iName, const ReadWatch& iWatch) {
  vel::step::ImportOptions options;
  options.document = iName;
  options.progress = iWatch.progress;
  options.cancelled = iWatch.cancelled;
  return FromImport(iFile, vel::step::Import(iFile, options));
}

vel::Expected<DocumentFile> ReadDocumentCopy(
    const std::filesystem::path& iFile,
    const std::function<vel::Expected<std::string>(const std::string& iDigest)>& iNameOf) {
  const vel::Expected<std::string> bytes = vel::step::ReadFileBytes(iFile);
  if (!bytes) return bytes.GetStatus();
  const vel::Expected<std::string> digest = vel::step::Sha256Hex(*bytes);
  if (!digest) return digest.GetStatus();
  vel::Expected<std::string> name = iNameOf(*digest);
  if (!name) return name.GetStatus();
  vel::step::ImportOptions options;
  options.document = std::move(*name);
  ProgressLine progress("reading " + ShownFileName(iFile.string()));
  options.progress = [&progress](double iDone) { progress.Update(iDone); };
  return FromImport(iFile, vel::step::ImportBytes(*bytes, iFile, options));
}

}  // namespace coreview
