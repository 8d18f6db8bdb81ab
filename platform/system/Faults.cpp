/*
 * Holds the faults a test has asked for in one plan and answers, where the platform asks, whether
 * this call is to fail. The functions in faults change the plan and recompute its any flag; those
 * in detail consult it, count down and clear a counted fault once it has struck. Nothing here
 * locks, so setters and consulting calls must not run at the same time.
 */
#include "vel/run/Faults.h"

#include <map>
#include <string>

#include "system/FaultState.h"

namespace vel {
namespace {

struct PendingFailure {
  int remaining;
  HRESULT code;
};

struct FaultPlan {
  // True while some fault or count is set, so that ordinary calls leave after one test. Code that
  // changes the plan must call Refresh, or a new fault may stay unseen.
  bool any = false;
  std::map<std::string, PendingFailure, std::less<>> streamer;
  std::map<std::string, long, std::less<>> counted;
  bool withholdStreamer = false;
  HRESULT withholdCode = E_FAIL;
  bool withholdFrame = false;
  int allocationCountdown = 0;
  int stringLengthCountdown = 0;
  int stringLength = 0;
};

FaultPlan& Plan() {
  static FaultPlan plan;
  return plan;
}

void Refresh(FaultPlan& iPlan) {
  iPlan.any = !iPlan.streamer.empty() || !iPlan.counted.empty() || iPlan.withholdStreamer ||
              iPlan.withholdFrame || iPlan.allocationCountdown > 0 ||
              iPlan.stringLengthCountdown > 0;
}

}  // namespace

namespace faults {

void FailStreamerCall(const std::string& iOperation, int iNth, HRESULT iCode) {
  Plan().streamer[iOperation] = PendingFailure{iNth, iCode};
  Refresh(Plan());
}

void WithholdStreamer(bool iWithhold, HRESULT iCode) {
  Plan().withholdStreamer = iWithhold;
  Plan().withholdCode = iCode;
  Refresh(Plan());
}

void FailAllocation(int iNth) {
  Plan().allocationCountdown = iNth;
  Refresh(Plan());
}

void ReportStringLength(int iCount, int iNth) {
  Plan().stringLengthCountdown = iNth;
  Plan().stringLength = iCount;
  Refresh(Plan());
}

void CountStreamerCalls(const std::string& iOperation) {
  Plan().counted[iOperation] = 0;
  Refresh(Plan());
}

long StreamerCalls(const std::string& iOperation) {
  const auto it = Plan().counted.find(iOperation);
  return it == Plan().counted.end() ? 0 : it->second;
}

void WithholdFrame(bool iWithhold) {
  Plan().withholdFrame = iWithhold;
  Refresh(Plan());
}

void Reset() {
  Plan() = FaultPlan{};
}

}  // namespace faults

namespace detail {

// Counts the call before looking for a failure, so failing calls are counted too. With iNth 3 the
// remaining count goes 2, 1, 0 and the third call fails; the entry is then erased, so the fourth
// is let through.
bool StreamerCallFails(std::string_view iOperation, HRESULT& oCode) {
  FaultPlan& plan = Plan();
  if (!plan.any) return false;
  if (auto counted = plan.counted.find(iOperation); counted != plan.counted.end())
    ++counted->second;
  auto it = plan.streamer.find(iOperation);
  if (it == plan.streamer.end()) return false;
  if (--it->second.remaining > 0) return false;
  oCode = it->second.code;
  plan.streamer.erase(it);
  Refresh(plan);
  return true;
}

bool StreamerWithheld(HRESULT& oCode) {
  if (!Plan().withholdStreamer) return false;
  oCode = Plan().withholdCode;
  return true;
}

bool FrameWithheld() {
  return Plan().any && Plan().withholdFrame;
}

bool AllocationFails() {
  FaultPlan& plan = Plan();
  if (!plan.any || plan.allocationCountdown <= 0) return false;
  if (--plan.allocationCountdown > 0) return false;
  Refresh(plan);
  return true;
}

// oCount is written only on the call that brings the countdown to 0; before and after, the caller
// gets false and its value stays untouched.
bool StringLengthReported(int& oCount) {
  FaultPlan& plan = Plan();
  if (!plan.any || plan.stringLengthCountdown <= 0) return false;
  if (--plan.stringLengthCountdown > 0) return false;
  oCount = plan.stringLength;
  Refresh(plan);
  return true;
}

}  // namespace detail
}  // namespace vel
