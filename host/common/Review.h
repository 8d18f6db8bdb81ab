// What the script runner drives: a co-review with its participants, however
// they are connected. The embedded review holds them all in this process.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Script.h"
#include "State.h"
#include "vel/run/Document.h"

namespace coreview {

// Bad input found when a command runs: what it names does not exist, or the
// review is not in a state to do it. The runner adds the file and line.
class BadInput : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What the person is told about a command besides what the frames show, by
// participant name.
struct Outcome {
  std::map<std::string, std::vector<std::string>, std::less<>> notes;
  void Note(const std::string& iParticipant, std::string iText) {
    notes[iParticipant].push_back(std::move(iText));
  }
};

class Review {
 public:
  virtual ~Review() = default;

  // Settings seen by the module's switches: the environment and the project
  // toggle level.
  virtual void SetVariable(const std::string& iName, std::optional<std::string> iValue) = 0;
  virtual void SetProjectLevel(int iLevel) = 0;
  // A document that every participant can open; throws BadInput.
  virtual void DefineDocument(vel::DocumentDefinition iDefinition) = 0;
  // The documents defined so far, the samples among them.
  virtual const vel::DocumentLibrary& Documents() const = 0;

  virtual bool Active() const = 0;

  // A command that changes the review: start, sync, join, end, or a
  // participant verb carried out as the participant's user would. Checked
  // first: throws BadInput when the review cannot do it, before anything has
  // changed; the answer carries it out.
  using Step = std::function<Outcome()>;
  virtual Step Prepare(const Command& iCommand) = 0;

  // Every participant's state, the leader first.
  virtual std::vector<ParticipantState> States() = 0;
};

}  // namespace coreview
