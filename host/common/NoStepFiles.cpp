// Without OpenCASCADE: STEP files are refused, saying why.
#include "DocumentFiles.h"
#include "WebModels.h"

namespace coreview {
namespace {

[[noreturn]] void NotBuilt(const std::filesystem::path& iFile) {
  throw DocumentFileError(iFile.string() +
                          ": STEP support is not built (this coreview was configured without "
                          "OpenCASCADE)");
}

}  // namespace

DocumentFile ReadDocumentFile(const std::filesystem::path& iFile, const std::string&) {
  NotBuilt(iFile);
}

DocumentFile ReadDocumentCopy(const std::filesystem::path& iFile,
                              const std::function<std::string(const std::string&)>&) {
  NotBuilt(iFile);
}

WebModels::WebModels(std::filesystem::path iFolder, const vel::SessionSecret& iSecret,
                     std::string iSession)
    : _folder(std::move(iFolder)), _secret(iSecret), _session(std::move(iSession)) {}

WebModels::~WebModels() = default;

nlohmann::json WebModels::Store(const vel::DocumentDefinition& iDefinition) {
  NotBuilt(iDefinition.file);
}

void InspectDocumentFile(const std::filesystem::path& iFile, bool, std::ostream&, std::ostream&) {
  NotBuilt(iFile);
}

}  // namespace coreview
