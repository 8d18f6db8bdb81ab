// The faults that tests asked for (vel/testing/Faults.h, in the testing library),
// as the platform's operations consult them. The plan lives here, with the
// operations that read it; the testing library writes it.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "vel/VELTypes.h"

namespace vel::detail {

struct PendingFailure {
  int remaining;
  HRESULT code;
};

struct FaultPlan {
  bool any = false;  // anything at all: the operations look no further without
  std::map<std::string, PendingFailure, std::less<>> streamer;
  std::map<std::string, long, std::less<>> counted;
  bool withholdStreamer = false;
  HRESULT withholdCode = E_FAIL;
  bool withholdFrame = false;
  int allocationCountdown = 0;
  int stringLengthCountdown = 0;
  int stringLength = 0;

  // After every change of the plan.
  void Refresh();
};

FaultPlan& Faults();

// The plan's `any`, read without a call: each operation's one test while no
// fault is planned, which is always outside tests.
extern bool faultsPlanned;

// Cold: only tests plan faults, and the operations' own paths stay short.
[[gnu::cold]] bool PlannedStreamerCallFails(std::string_view iOperation, HRESULT& oCode);
[[gnu::cold]] bool PlannedAllocationFails();
[[gnu::cold]] bool PlannedStringLengthReported(int& oCount);

// True (with the code to answer) when this call of the operation must fail.
inline bool StreamerCallFails(std::string_view iOperation, HRESULT& oCode) {
  return faultsPlanned && PlannedStreamerCallFails(iOperation, oCode);
}
inline bool StreamerWithheld(HRESULT& oCode) {
  if (!faultsPlanned || !Faults().withholdStreamer) return false;
  oCode = Faults().withholdCode;
  return true;
}
inline bool FrameWithheld() {
  return faultsPlanned && Faults().withholdFrame;
}
inline bool AllocationFails() {
  return faultsPlanned && PlannedAllocationFails();
}
// True (with the count to report) when this UnstreamStringLength call must report one.
inline bool StringLengthReported(int& oCount) {
  return faultsPlanned && PlannedStringLengthReported(oCount);
}

}  // namespace vel::detail
