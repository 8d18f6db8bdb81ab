#include "vel/testing/Faults.h"

#include "system/FaultState.h"

namespace vel::faults {

using detail::Faults;

void FailStreamerCall(const std::string& iOperation, int iNth, HRESULT iCode) {
  Faults().streamer[iOperation] = detail::PendingFailure{iNth, iCode};
  Faults().Refresh();
}

void WithholdStreamer(bool iWithhold, HRESULT iCode) {
  Faults().withholdStreamer = iWithhold;
  Faults().withholdCode = iCode;
  Faults().Refresh();
}

void FailAllocation(int iNth) {
  Faults().allocationCountdown = iNth;
  Faults().Refresh();
}

void ReportStringLength(int iCount, int iNth) {
  Faults().stringLengthCountdown = iNth;
  Faults().stringLength = iCount;
  Faults().Refresh();
}

void CountStreamerCalls(const std::string& iOperation) {
  Faults().counted[iOperation] = 0;
  Faults().Refresh();
}

long StreamerCalls(const std::string& iOperation) {
  const auto it = Faults().counted.find(iOperation);
  return it == Faults().counted.end() ? 0 : it->second;
}

void WithholdFrame(bool iWithhold) {
  Faults().withholdFrame = iWithhold;
  Faults().Refresh();
}

void Reset() {
  Faults() = detail::FaultPlan{};
  Faults().Refresh();
}

}  // namespace vel::faults
