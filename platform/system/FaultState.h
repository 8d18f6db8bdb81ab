// The faults that tests asked for (vel/run/Faults.h, in the testing library),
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

// True (with the code to answer) when this call of the operation must fail.
bool StreamerCallFails(std::string_view iOperation, HRESULT& oCode);
bool StreamerWithheld(HRESULT& oCode);
bool FrameWithheld();
bool AllocationFails();
// True (with the count to report) when this UnstreamStringLength call must report one.
bool StringLengthReported(int& oCount);

}  // namespace vel::detail
