// The platform's settings as its own sources read them.
#pragma once

#include <string_view>

#include "vel/frame/Settings.h"

namespace vel::detail {

struct SettingsState {
  bool traceWithoutPointers;
  int projectLevel;
  TraceSink sink;  // null: standard error
};

SettingsState& Settings();
void EmitTraceLine(std::string_view iChannel, std::string_view iLine);

}  // namespace vel::detail

#include <optional>
#include <string>

namespace vel::detail {
// The override of an environment variable, if one is set.
const std::optional<std::string>* FindOverride(std::string_view iName);
}  // namespace vel::detail
