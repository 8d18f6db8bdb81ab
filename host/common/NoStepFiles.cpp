// Without OpenCASCADE: STEP files are refused, saying why.
#include "DocumentFiles.h"
#include "WebModels.h"

namespace coreview {
namespace {

vel::Status NotBuilt(const std::filesystem::path& iFile) {
  return vel::Status::BadInput(iFile.string() +
                               ": STEP support is not built (this coreview was configured "
                               "without OpenCASCADE)");
}

}  // namespace

vel::Expected<DocumentFile> ReadDocumentFile(const std::filesystem::path& iFile,
                                             const std::string&) {
  return NotBuilt(iFile);
}

vel::Expected<DocumentFile> ReadDocumentFile(const std::filesystem::path& iFile, const std::string&,
                                             const ReadWatch&) {
  return NotBuilt(iFile);
}

vel::Expected<DocumentFile> ReadDocumentCopy(
    const std::filesystem::path& iFile,
    const std::function<vel::Expected<std::string>(const std::string&)>&) {
  return NotBuilt(iFile);
}

WebModels::WebModels(std::filesystem::path iFolder, const vel::SessionSecret& iSecret,
                     std::string iSession)
    : _folder(std::move(iFolder)), _secret(iSecret), _session(std::move(iSession)) {}

WebModels::~WebModels() = default;

vel::Expected<nlohmann::json> WebModels::Store(const vel::DocumentDefinition& iDefinition) {
  return NotBuilt(iDefinition.file);
}

vel::Status InspectDocumentFile(const std::filesystem::path& iFile, bool, std::ostream&,
                                std::ostream&) {
  return NotBuilt(iFile);
}

}  // namespace coreview
