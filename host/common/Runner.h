// Runs script commands against a review: each command, what it changed on
// every participant in the timeline, the checks of expect, the state table.
#pragma once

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

  // Throws ScriptError for bad input; nothing of the command has run then.
  void Run(const std::string& iFile, const Command& iCommand);
  void RunScript(const Script& iScript);

  // Every participant's state and whether the observers are in step.
  ReviewState State();
  // The state table and the in-step line.
  void PrintState();
  int FailedExpects() const { return _failed; }
  // Whether the timeline repeats each command.
  void EchoCommands(bool iEcho) { _timeline.SetEcho(iEcho); }
  const vel::DocumentLibrary& Documents() const { return _review.Documents(); }
  // The documents that were read from files.
  const DocumentFiles& Files() const { return _files; }

 private:
  void Step(const Command& iCommand);
  void Expect(const std::string& iFile, const Command& iCommand);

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
