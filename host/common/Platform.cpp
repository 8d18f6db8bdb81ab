#include "Platform.h"

#include <optional>
#include <stdexcept>
#include <string>

#include "vel/frame/ObjectModel.h"
#include "vel/frame/Participant.h"
#include "vel/frame/Settings.h"

namespace coreview {

void PreparePlatform(std::ostream* iTrace, bool iTracePointers) {
  if (const vel::Status loaded = vel::LoadModule("VELAfrCollab"); !loaded)
    throw std::runtime_error(loaded.Why());
  vel::SetProjectActivationLevel(1);
  for (const char* name : kSwitchVariables) vel::SetEnvironmentVariable(name, std::nullopt);
  vel::SetTraceWithoutPointers(!iTracePointers);
  vel::SetDevelopmentStage(iTrace ? 1 : 0);
  if (!iTrace) {
    vel::SetTraceSink([](std::string_view, std::string_view) {});
    return;
  }
  vel::SetTraceSink([iTrace](std::string_view, std::string_view iLine) {
    const vel::Participant* participant = vel::Participant::Current();
    *iTrace << (participant ? participant->Name() : std::string("-")) << ": " << iLine << "\n";
  });
}

void ReleaseTrace() {
  vel::SetTraceSink(nullptr);
}

}  // namespace coreview
