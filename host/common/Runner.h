// Runs script commands against a review: each command, what it changed on
// every participant in the timeline, the checks of expect, the state table.
//
// The runner goes step by step through the review's completions, so that an
// event loop (coreview's, a GUI's) can drive it: Submit and the other
// asynchronous operations return at once and finish through their
// completion, on the review's run loop. Run, RunScript, State and PrintState
// are coreview's top-level driver of the same: they run the review's loop
// until they are done, and must never be called from one of its tasks.
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "DocumentFiles.h"
#include "Review.h"
#include "Script.h"
#include "State.h"
#include "Timeline.h"

namespace coreview {

class Runner {
 public:
  // The timeline goes to oOut, failed checks to oErr.
  Runner(Review& iReview, std::ostream& oOut, std::ostream& oErr);

  // Carries out one command; iDone gets Ok, BadInput with "FILE:LINE:
  // reason" (nothing of the command has run), or Failed. One command at a
  // time: the next is submitted once the last is done.
  void Submit(const std::string& iFile, const Command& iCommand, const Done& iDone);
  // Every command of the script in order, up to the first that fails.
  void SubmitScript(const Script& iScript, Done iDone);
  // Every participant's state and whether the observers are in step.
  void FetchState(const Then<ReviewState>& iDone);
  // The state table and the in-step line.
  void PrintState(const Done& iDone);

  // The top-level driver: Ok, BadInput "FILE:LINE: reason" for bad input
  // (nothing of the command has run then, told as it is), or Failed when the
  // review fails (told with the program's name).
  vel::Status Run(const std::string& iFile, const Command& iCommand);
  vel::Status RunScript(const Script& iScript);
  vel::Expected<ReviewState> State();
  vel::Status PrintState();

  int FailedExpects() const { return _failed; }
  // Whether the timeline repeats each command.
  void EchoCommands(bool iEcho) { _timeline.SetEcho(iEcho); }
  const vel::DocumentLibrary& Documents() const { return _review.Documents(); }
  // The documents that were read from files.
  const DocumentFiles& Files() const { return _files; }
  DocumentFiles& Files() { return _files; }

 private:
  struct ScriptPass;

  void Step(const std::string& iFile, const Command& iCommand, const Done& iDone);
  void Expect(const std::string& iFile, const Command& iCommand, const Done& iDone);
  void Continue(const std::shared_ptr<ScriptPass>& iPass);
  // A failure of the review at a line of a script: bad input told with the
  // file and the line.
  static vel::Status At(const std::string& iFile, const Command& iCommand, vel::Status iStatus);

  Review& _review;
  std::ostream& _out;
  std::ostream& _err;
  Timeline _timeline;
  DocumentFiles _files;
  bool _started = false;
  std::optional<SharedWindow> _shared;
  int _failed = 0;
};

}  // namespace coreview
