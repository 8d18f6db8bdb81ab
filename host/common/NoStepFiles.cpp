// Without OpenCASCADE: STEP files are refused, saying why.
#include "DocumentFiles.h"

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

void InspectDocumentFile(const std::filesystem::path& iFile, bool, std::ostream&, std::ostream&) {
  NotBuilt(iFile);
}

}  // namespace coreview
