// coreview's script parser on any text: a script is accepted or refused with
// a ScriptError, nothing else may come out of it. The value of every expect
// accepted reads back the same from the form that the timeline shows.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* iData, std::size_t iSize) {
  const std::string_view text(reinterpret_cast<const char*>(iData), iSize);
  coreview::Script script;
  try {
    script = coreview::ParseScript("fuzz.review", text);
  } catch (const coreview::ScriptError&) {
    return 0;
  }
  for (const coreview::Command& command : script.commands) {
    if (command.verb != coreview::Verb::Expect) continue;
    if (coreview::ParseValue(coreview::FormatValue(command.expected)) != command.expected)
      __builtin_trap();
  }
  return 0;
}
