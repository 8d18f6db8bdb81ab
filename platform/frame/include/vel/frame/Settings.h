// Settings of the platform that drive what the frame shows to modules: the
// development stage, pointer-free traces, the project toggle, the environment,
// the resource folder and the trace sink.
//
// Defaults come from the process environment:
//   VEL_DEVELOPMENT_STAGE   development stage (traces on when non-zero), default 0
//   VEL_TRACE_WITHOUT_PTR   1: traces show no object addresses, default 0
//   VEL_PROJECT_LEVEL       project toggle level, default 0
//   VEL_RESOURCE_DIR        resource folder (catalogs, documents)
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vel {

void SetDevelopmentStage(int iStage);
void SetTraceWithoutPointers(bool iWithout);
void SetProjectActivationLevel(int iLevel);

// The environment that VELGetEnv shows: the process environment, with
// overrides on top (a null value hides the variable).
void SetEnvironmentVariable(const std::string& iName, std::optional<std::string> iValue);
void ClearEnvironmentOverrides();

void SetResourceDirectory(std::filesystem::path iFolder);
std::filesystem::path ResourceDirectory();

// Every completed trace line of every channel goes to the sink.
using TraceSink = std::function<void(std::string_view iChannel, std::string_view iLine)>;
void SetTraceSink(TraceSink iSink);  // null restores standard error

// Collects trace lines while it lives.
class TraceBuffer {
 public:
  TraceBuffer();
  TraceBuffer(const TraceBuffer&) = delete;
  TraceBuffer& operator=(const TraceBuffer&) = delete;
  ~TraceBuffer();

  const std::vector<std::string>& Lines() const { return _lines; }
  void Clear() { _lines.clear(); }
  bool Contains(std::string_view iLine) const;
  std::size_t Count(std::string_view iLine) const;

 private:
  std::vector<std::string> _lines;
};

}  // namespace vel
