/*
 * Keeps the platform's process-wide settings: trace options, project level, resource folder and
 * overrides of environment variables. Apart from developmentStage, the state lives in
 * function-local statics made on first use, which the setters change and the free functions at the
 * end read. Trace lines leave through EmitTraceLine, to the sink if one is set and otherwise to
 * standard error. Nothing here locks.
 */
#include "system/Settings.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "vel/VELEnvironment.h"
#include "vel/VELTrace.h"

namespace vel {
namespace detail {
namespace {

// An unset or empty variable gives iDefault, but text that is no number gives 0 through atoi, and
// "12abc" gives 12. It reads the real environment, so overrides have no effect here.
int IntFromEnvironment(const char* iName, int iDefault) {
  const char* text = std::getenv(iName);
  return text && *text ? std::atoi(text) : iDefault;
}

std::map<std::string, std::optional<std::string>, std::less<>>& EnvironmentOverrides() {
  static std::map<std::string, std::optional<std::string>, std::less<>> overrides;
  return overrides;
}

std::filesystem::path& ResourceOverride() {
  static std::filesystem::path folder;
  return folder;
}

}  // namespace

int developmentStage = IntFromEnvironment("VEL_DEVELOPMENT_STAGE", 0);

SettingsState& Settings() {
  static SettingsState state{IntFromEnvironment("VEL_TRACE_WITHOUT_PTR", 0) != 0,
                             IntFromEnvironment("VEL_PROJECT_LEVEL", 0), nullptr};
  return state;
}

void EmitTraceLine(std::string_view iChannel, std::string_view iLine) {
  const SettingsState& state = Settings();
  if (state.sink) {
    state.sink(iChannel, iLine);
    return;
  }
  std::fwrite(iLine.data(), 1, iLine.size(), stderr);
  std::fputc('\n', stderr);
}

// Three answers: null when there is no override, a pointer to an empty optional when the variable
// is to read as unset, a pointer to a value otherwise. The pointer lasts until the overrides are
// cleared.
const std::optional<std::string>* FindOverride(std::string_view iName) {
  auto& overrides = EnvironmentOverrides();
  auto it = overrides.find(iName);
  return it == overrides.end() ? nullptr : &it->second;
}

}  // namespace detail

void SetDevelopmentStage(int iStage) {
  detail::developmentStage = iStage;
}
void SetTraceWithoutPointers(bool iWithout) {
  detail::Settings().traceWithoutPointers = iWithout;
}
void SetProjectActivationLevel(int iLevel) {
  detail::Settings().projectLevel = iLevel;
}

void SetEnvironmentVariable(const std::string& iName, std::optional<std::string> iValue) {
  detail::EnvironmentOverrides()[iName] = std::move(iValue);
}

void ClearEnvironmentOverrides() {
  detail::EnvironmentOverrides().clear();
}

void SetTraceSink(TraceSink iSink) {
  detail::Settings().sink = std::move(iSink);
}

void SetResourceDirectory(std::filesystem::path iFolder) {
  detail::ResourceOverride() = std::move(iFolder);
}

// The folder set by the program wins over the environment, and that over the installed one. A
// library at /opt/vel/lib/x.so gives /opt/vel/share/VELAfrCollab/resources, taken only if that
// directory exists.
std::filesystem::path ResourceDirectory() {
  if (!detail::ResourceOverride().empty()) return detail::ResourceOverride();
  if (const char* folder = std::getenv("VEL_RESOURCE_DIR"); folder && *folder) return folder;
  // Installed: <prefix>/share/VELAfrCollab/resources beside <prefix>/lib.
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&ResourceDirectory), &info) != 0 && info.dli_fname) {
    auto installed = std::filesystem::path(info.dli_fname).parent_path().parent_path() / "share" /
                     "VELAfrCollab" / "resources";
    if (std::filesystem::is_directory(installed)) return installed;
  }
  return VEL_BUILD_RESOURCE_DIR;
}

TraceBuffer::TraceBuffer() {
  // The sink holds this buffer's address, so the buffer must stay where it is until its destructor
  // takes the sink away.
  SetTraceSink([this](std::string_view, std::string_view iLine) { _lines.emplace_back(iLine); });
}

TraceBuffer::~TraceBuffer() {
  SetTraceSink(nullptr);
}

bool TraceBuffer::Contains(std::string_view iLine) const {
  return Count(iLine) > 0;
}

// Counts lines equal to iLine as a whole, so "abc" does not match a line "abcd".
std::size_t TraceBuffer::Count(std::string_view iLine) const {
  return static_cast<std::size_t>(std::count(_lines.begin(), _lines.end(), iLine));
}

}  // namespace vel

bool VELAfrTraceWithoutPtr() {
  return vel::detail::Settings().traceWithoutPointers;
}

int DravikProjectActivation() {
  return vel::detail::Settings().projectLevel;
}

const char* VELGetEnv(const char* iName) {
  if (!iName) return nullptr;
  if (const auto* value = vel::detail::FindOverride(iName))
    return *value ? (*value)->c_str() : nullptr;
  return std::getenv(iName);
}
