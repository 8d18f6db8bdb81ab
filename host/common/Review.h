// What the script runner drives: a co-review with its participants, however
// they are connected. The embedded review holds them all in this process;
// the distributed review reaches them over the network.
//
// Every operation ends through a completion that runs exactly once, on the
// review's run loop (or before the call returns, when nothing is awaited):
// with the value, with Status::BadInput when the command cannot be done as it
// stands (nothing has changed then), or with Status::Failed.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Script.h"
#include "State.h"
#include "vel/frame/Document.h"
#include "vel/frame/Status.h"
#include "vel/service/RunLoop.h"

namespace coreview {

// What the person is told about a command besides what the frames show, by
// participant name.
struct Outcome {
  std::map<std::string, std::vector<std::string>, std::less<>> notes;
  // The commands that the modes in force refused, by participant: their
  // headers, each told in a note as well.
  std::map<std::string, std::vector<std::string>, std::less<>> refused;
  void Note(const std::string& iParticipant, std::string iText) {
    notes[iParticipant].push_back(std::move(iText));
  }
  void Refuse(const std::string& iParticipant, const std::string& iHeader, std::string iNote) {
    refused[iParticipant].push_back(iHeader);
    Note(iParticipant, std::move(iNote));
  }
};

template <class T>
using Then = std::function<void(vel::Expected<T>)>;
using Done = std::function<void(vel::Status)>;

// Why iName is no participant of the review whose participants are
// iParticipants (in order, the leader first): the ones there are named,
// "leader, observer1 and observer2", "leader and observer1 to observer64".
std::string UnknownParticipant(std::string_view iName,
                               const std::vector<std::string>& iParticipants);

class Review {
 public:
  // A step that finishes at once (the embedded review's), and one that
  // finishes through its completion.
  using Step = std::function<Outcome()>;
  using LaterStep = std::function<void(Then<Outcome> iDone)>;

  virtual ~Review() = default;

  // The loop that the completions run on; the program drives it.
  virtual vel::RunLoop& Loop() = 0;

  // Settings seen by the module's switches: the environment and the project
  // toggle level.
  virtual void SetVariable(const std::string& iName, std::optional<std::string> iValue,
                           Done iDone) = 0;
  virtual void SetProjectLevel(int iLevel, Done iDone) = 0;
  // A document that every participant can open.
  virtual void DefineDocument(vel::DocumentDefinition iDefinition, Done iDone) = 0;
  // The documents defined so far, the samples among them.
  virtual const vel::DocumentLibrary& Documents() const = 0;

  virtual bool Active() const = 0;

  // A command that changes the review: start, sync, join, end, or a
  // participant verb carried out as the participant's user would. Checked
  // first: iReady gets BadInput when the review cannot do it, before
  // anything has changed, or the step that carries it out.
  virtual void Prepare(const Command& iCommand, Then<LaterStep> iReady) = 0;

  // Every participant's state, the leader first.
  virtual void States(Then<std::vector<ParticipantState>> iDone) = 0;

  // Who takes part and how, between processes (without the verdicts, which
  // the states give); nothing in one process, where everyone is there.
  virtual std::optional<PresenceState> Presence() const { return std::nullopt; }
};

// coreview's top-level loop: starts the work, then runs the loop until the
// work is done. Never from one of the loop's own tasks.
template <class T>
vel::Expected<T> Await(vel::RunLoop& ioLoop, const std::function<void(Then<T>)>& iStart) {
  std::optional<vel::Expected<T>> result;
  iStart([&result](vel::Expected<T> iResult) { result.emplace(std::move(iResult)); });
  while (!result) ioLoop.RunOne(std::chrono::milliseconds(50));
  return std::move(*result);
}
vel::Status Await(vel::RunLoop& ioLoop, const std::function<void(Done)>& iStart);

}  // namespace coreview
