#include "system/FaultState.h"

namespace vel::detail {

void FaultPlan::Refresh() {
  any = !streamer.empty() || !counted.empty() || withholdStreamer || withholdFrame ||
        allocationCountdown > 0 || stringLengthCountdown > 0;
}

FaultPlan& Faults() {
  static FaultPlan plan;
  return plan;
}

bool StreamerCallFails(std::string_view iOperation, HRESULT& oCode) {
  FaultPlan& plan = Faults();
  if (!plan.any) return false;
  if (auto counted = plan.counted.find(iOperation); counted != plan.counted.end())
    ++counted->second;
  auto it = plan.streamer.find(iOperation);
  if (it == plan.streamer.end()) return false;
  if (--it->second.remaining > 0) return false;
  oCode = it->second.code;
  plan.streamer.erase(it);
  plan.Refresh();
  return true;
}

bool StreamerWithheld(HRESULT& oCode) {
  if (!Faults().withholdStreamer) return false;
  oCode = Faults().withholdCode;
  return true;
}

bool FrameWithheld() {
  return Faults().any && Faults().withholdFrame;
}

bool AllocationFails() {
  FaultPlan& plan = Faults();
  if (!plan.any || plan.allocationCountdown <= 0) return false;
  if (--plan.allocationCountdown > 0) return false;
  plan.Refresh();
  return true;
}

bool StringLengthReported(int& oCount) {
  FaultPlan& plan = Faults();
  if (!plan.any || plan.stringLengthCountdown <= 0) return false;
  if (--plan.stringLengthCountdown > 0) return false;
  oCount = plan.stringLength;
  plan.Refresh();
  return true;
}

}  // namespace vel::detail
