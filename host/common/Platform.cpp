#include "Platform.h"

#include <optional>
#include <string>

#include "vel/frame/ObjectModel.h"
#include "vel/frame/Participant.h"
#include "vel/frame/Settings.h"

namespace coreview {

vel::Status PreparePlatform(std::ostream* iTrace, bool iTracePointers) {
  if (vel::Status loaded = vel::LoadModule("VELAfrCollab"); !loaded) return loaded;
  vel::SetProjectActivationLevel(1);
  for (const char* name : kSwitchVariables) vel::SetEnvironmentVariable(name, std::nullopt);
  vel::SetTraceWithoutPointers(!iTracePointers);
  vel::SetDevelopmentStage(iTrace ? 1 : 0);
  if (!iTrace) {
    vel::SetTraceSink([](std::string_view, std::string_view) {});
    return vel::Status();
  }
  vel::SetTraceSink([iTrace](std::string_view, std::string_view iLine) {
    const vel::Participant* participant = vel::Participant::Current();
    *iTrace << (participant ? participant->Name() : std::string("-")) << ": " << iLine << "\n";
  });
  return vel::Status();
}

vel::Status LoadSampleDocuments(vel::DocumentLibrary& ioLibrary) {
  return ioLibrary.LoadDirectory(vel::ResourceDirectory() / "documents");
}

void ReleaseTrace() {
  vel::SetTraceSink(nullptr);
}

}  // namespace coreview
