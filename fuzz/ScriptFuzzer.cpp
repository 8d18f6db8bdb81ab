// coreview's script parser on any text: a script is accepted or refused as
// bad input, nothing else may come out of it. The value of every expect
// accepted reads back the same from the form that the timeline shows.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* iData, std::size_t iSize) {
  const std::string_view text(reinterpret_cast<const char*>(iData), iSize);
  const vel::Expected<coreview::Script> script = coreview::ParseScript("fuzz.review", text);
  if (!script) {
    if (script.GetStatus().GetKind() != vel::Status::Kind::BadInput) __builtin_trap();
    return 0;
  }
  for (const coreview::Command& command : script->commands) {
    if (command.verb != coreview::Verb::Expect) continue;
    const vel::Expected<coreview::Value> again =
        coreview::ParseValue(coreview::FormatValue(command.expected));
    if (!again || *again != command.expected) __builtin_trap();
  }
  return 0;
}
