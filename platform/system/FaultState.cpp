#include "system/FaultState.h"

namespace vel::detail {

bool faultsPlanned = false;

void FaultPlan::Refresh() {
  any = !streamer.empty() || !counted.empty() || withholdStreamer || withholdFrame ||
        allocationCountdown > 0 || stringLengthCountdown > 0;
  faultsPlanned = any;
}

FaultPlan& Faults() {
  static FaultPlan plan;
  return plan;
}

bool PlannedStreamerCallFails(std::string_view iOperation, HRESULT& oCode) {
  FaultPlan& plan = Faults();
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

bool PlannedAllocationFails() {
  FaultPlan& plan = Faults();
  if (plan.allocationCountdown <= 0) return false;
  if (--plan.allocationCountdown > 0) return false;
  plan.Refresh();
  return true;
}

bool PlannedStringLengthReported(int& oCount) {
  FaultPlan& plan = Faults();
  if (plan.stringLengthCountdown <= 0) return false;
  if (--plan.stringLengthCountdown > 0) return false;
  oCount = plan.stringLength;
  plan.Refresh();
  return true;
}

}  // namespace vel::detail
