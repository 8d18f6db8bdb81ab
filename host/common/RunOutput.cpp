#include "RunOutput.h"

#include <iostream>
#include <stdexcept>

#include "State.h"
#include "Table.h"

namespace coreview {

RunOutput::RunOutput(const Options& iOptions)
    : _timeline(iOptions.json == "-" ? std::cerr : std::cout) {
  if (iOptions.trace == "-") {
    _trace = &_timeline;
  } else if (!iOptions.trace.empty()) {
    _traceFile.open(iOptions.trace, std::ios::binary | std::ios::trunc);
    if (!_traceFile) throw std::runtime_error("cannot write " + iOptions.trace);
    _trace = &_traceFile;
  }
}

int FinishRun(Runner& ioRunner, const Options& iOptions, std::ostream& oTimeline) {
  const ReviewState state = ioRunner.State();
  oTimeline << "\n";
  PrintTable(oTimeline, state);
  oTimeline << "\n";
  PrintInStep(oTimeline, state);
  oTimeline.flush();
  if (!iOptions.json.empty()) WriteJsonFile(iOptions.json, state);
  return ioRunner.FailedExpects() > 0 ? 1 : 0;
}

}  // namespace coreview
