#include "Documentation.h"

namespace coreview {

namespace fs = std::filesystem;

Documentation FindDocumentation(const std::string& iProgram) {
  std::error_code error;
  const fs::path prefix = fs::canonical("/proc/self/exe", error).parent_path().parent_path();
  Documentation documentation{true, prefix / VEL_INSTALL_MANDIR / "man1" / (iProgram + ".1"),
                              prefix / VEL_INSTALL_DOCDIR / "examples"};
  if (!error && fs::exists(documentation.manual, error)) return documentation;
  const fs::path source = VEL_SOURCE_DIR;
  const fs::path manual = iProgram == "coreview" ? source / "host/cli/coreview.1"
                                                 : source / "host/studio" / (iProgram + ".1");
  return {false, manual, source / "tests/host/scripts"};
}

std::string ReadMore(const std::string& iProgram) {
  const Documentation documentation = FindDocumentation(iProgram);
  const std::string manual = documentation.manual.string();
  const std::string examples = "the example scripts (" + documentation.examples.string() + ")";
  if (documentation.installed)
    return "the manual page (man " + iProgram + ", or man -l " + manual + ") and " + examples;
  return "README.md, the manual page (man -l " + manual + ") and " + examples;
}

}  // namespace coreview
