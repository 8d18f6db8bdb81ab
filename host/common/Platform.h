// The platform as coreview sets it up for a review, in every mode.
#pragma once

#include <ostream>

#include "vel/frame/Document.h"
#include "vel/frame/Status.h"

namespace coreview {

// The module's switch variables, which only a script decides.
inline constexpr const char* kSwitchVariables[] = {"UI_COLLABSelection", "UI_COLLABUIActivation",
                                                   "UI_COLLABWorkbench",
                                                   "UI_COLLABHeadersAvailability"};

// Loads the module as the frame does; sets the project toggle level to 1 and
// hides the module's switch variables from the process environment, so that
// only the script decides them; makes traces pointer-free unless asked.
// Tracing is on only when iTrace is given: every module trace line goes
// there as "NAME: LINE", NAME the participant current when it was written.
// Fails when the module cannot be loaded.
vel::Status PreparePlatform(std::ostream* iTrace, bool iTracePointers);

// Defines the sample documents of the resources in the library.
vel::Status LoadSampleDocuments(vel::DocumentLibrary& ioLibrary);

// Sends trace lines back to the platform's default; call before iTrace goes.
void ReleaseTrace();

// ReleaseTrace at the end of its scope: made after PreparePlatform, before
// anything that writes trace lines, it goes before the stream they go to.
class TraceRelease {
 public:
  TraceRelease() = default;
  TraceRelease(const TraceRelease&) = delete;
  TraceRelease& operator=(const TraceRelease&) = delete;
  ~TraceRelease() { ReleaseTrace(); }
};

}  // namespace coreview
