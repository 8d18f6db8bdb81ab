// Where a run of a script writes, and how it ends: the same for every program
// that plays scripts.
#pragma once

#include <memory>
#include <ostream>

#include "CheckedOutput.h"
#include "Options.h"
#include "Runner.h"

namespace coreview {

// The timeline goes to standard output, or to standard error when the JSON
// takes standard output; the trace lines to the file that --trace names, to
// the timeline's stream for "-", or nowhere. A trace file that could not be
// written is told when the program finishes.
class RunOutput {
 public:
  // Fails when the trace file cannot be made.
  static vel::Expected<std::unique_ptr<RunOutput>> Open(const Options& iOptions);
  RunOutput(const RunOutput&) = delete;
  RunOutput& operator=(const RunOutput&) = delete;

  std::ostream& Timeline() const { return _timeline; }
  std::ostream* Trace() { return _trace; }

 private:
  explicit RunOutput(const Options& iOptions);

  std::ostream& _timeline;
  std::unique_ptr<OutputFile> _traceFile;
  std::ostream* _trace = nullptr;
};

// After the last command: the state table and the in-step line on the
// timeline, the JSON file if asked. Answers the exit status: 1 when an expect
// failed, else 0; or why the state could not be taken or the JSON written.
vel::Expected<int> FinishRun(Runner& ioRunner, const Options& iOptions, std::ostream& oTimeline);
// The same through the runner's completion, for a program whose event loop
// drives the review: iDone gets the exit status, or why the state could not
// be taken or the JSON written.
void FinishRun(Runner& ioRunner, const Options& iOptions, std::ostream& oTimeline,
               const Then<int>& iDone);

}  // namespace coreview
