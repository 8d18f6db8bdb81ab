#include <dlfcn.h>

#include <filesystem>

#include "vel/frame/ObjectModel.h"

namespace vel {
namespace {

// The folder of the platform library: modules are installed next to it.
std::filesystem::path PlatformFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&LiveObjectCount), &info) == 0 || !info.dli_fname) return {};
  return std::filesystem::path(info.dli_fname).parent_path();
}

}  // namespace

Status LoadModule(const std::string& iName) {
  const std::string file = "lib" + iName + ".so";
  const std::filesystem::path beside = PlatformFolder() / file;
  void* handle = nullptr;
  if (std::filesystem::exists(beside)) handle = dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* reason = dlerror();
    return Status::Failed("cannot load module " + iName + ": " + (reason ? reason : "not found"));
  }
  // Never closed: the module's dictionary entries and meta-classes stay in use.
  return Status();
}

}  // namespace vel
