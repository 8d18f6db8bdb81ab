#include "RunOutput.h"

#include <iostream>

#include "State.h"
#include "Table.h"

namespace coreview {

RunOutput::RunOutput(const Options& iOptions)
    : _timeline(iOptions.json == "-" ? std::cerr : std::cout) {
  if (iOptions.trace == "-") {
    _trace = &_timeline;
  } else if (!iOptions.trace.empty()) {
    _trace = &_traceFile.emplace(iOptions.trace).Stream();
  }
}

namespace {

int Finish(const Runner& iRunner, const ReviewState& iState, const Options& iOptions,
           std::ostream& oTimeline) {
  oTimeline << "\n";
  PrintTable(oTimeline, iState);
  oTimeline << "\n";
  PrintInStep(oTimeline, iState);
  oTimeline.flush();
  if (!iOptions.json.empty()) WriteJsonFile(iOptions.json, iState);
  return iRunner.FailedExpects() > 0 ? 1 : 0;
}

}  // namespace

int FinishRun(Runner& ioRunner, const Options& iOptions, std::ostream& oTimeline) {
  return Finish(ioRunner, ioRunner.State(), iOptions, oTimeline);
}

void FinishRun(Runner& ioRunner, const Options& iOptions, std::ostream& oTimeline,
               const Then<int>& iDone) {
  ioRunner.FetchState([&ioRunner, &iOptions, &oTimeline, iDone](vel::Expected<ReviewState> iState) {
    if (!iState) return iDone(iState.GetStatus());
    iDone(Attempt<int>([&] { return Finish(ioRunner, *iState, iOptions, oTimeline); }));
  });
}

}  // namespace coreview
