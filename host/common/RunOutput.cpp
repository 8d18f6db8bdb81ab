#include "RunOutput.h"

#include <iostream>
#include <utility>

#include "State.h"
#include "Table.h"

namespace coreview {

vel::Expected<std::unique_ptr<RunOutput>> RunOutput::Open(const Options& iOptions) {
  std::unique_ptr<RunOutput> output(new RunOutput(iOptions));
  if (iOptions.trace == "-") {
    output->_trace = &output->_timeline;
  } else if (!iOptions.trace.empty()) {
    vel::Expected<std::unique_ptr<OutputFile>> file = OutputFile::Open(iOptions.trace);
    if (!file) return file.GetStatus();
    output->_traceFile = std::move(*file);
    output->_trace = &output->_traceFile->Stream();
  }
  return output;
}

RunOutput::RunOutput(const Options& iOptions)
    : _timeline(iOptions.json == "-" ? std::cerr : std::cout) {}

namespace {

vel::Expected<int> Finish(const Runner& iRunner, const ReviewState& iState, const Options& iOptions,
                          std::ostream& oTimeline) {
  oTimeline << "\n";
  PrintTable(oTimeline, iState);
  oTimeline << "\n";
  PrintInStep(oTimeline, iState);
  oTimeline.flush();
  if (!iOptions.json.empty())
    if (vel::Status written = WriteJsonFile(iOptions.json, iState); !written) return written;
  return iRunner.FailedExpects() > 0 ? 1 : 0;
}

}  // namespace

vel::Expected<int> FinishRun(Runner& ioRunner, const Options& iOptions, std::ostream& oTimeline) {
  const vel::Expected<ReviewState> state = ioRunner.State();
  if (!state) return state.GetStatus();
  return Finish(ioRunner, *state, iOptions, oTimeline);
}

void FinishRun(Runner& ioRunner, const Options& iOptions, std::ostream& oTimeline,
               const Then<int>& iDone) {
  ioRunner.FetchState([&ioRunner, &iOptions, &oTimeline, iDone](vel::Expected<ReviewState> iState) {
    if (!iState) return iDone(iState.GetStatus());
    iDone(Finish(ioRunner, *iState, iOptions, oTimeline));
  });
}

}  // namespace coreview
