// The module is linked into the page's WebAssembly: its dictionary entries
// are made when the program starts, as a loaded library's are when it loads.
#include "vel/frame/ObjectModel.h"

namespace vel {

Status LoadModule(const std::string&) {
  return Status();
}

bool LoadModule(const std::string&, std::string&) {
  return true;
}

}  // namespace vel
