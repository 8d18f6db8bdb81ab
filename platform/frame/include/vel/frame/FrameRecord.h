// What a participant's frame did that a person would see or a test checks:
// notices, commands started, availability applied, selection-set calls.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vel {

struct Notice {
  std::string dialog;
  std::string title;
  std::string message;
  friend bool operator==(const Notice&, const Notice&) = default;
};

struct AvailabilityCall {
  unsigned int mode;
  int flag;
  friend bool operator==(const AvailabilityCall&, const AvailabilityCall&) = default;
};

// One call on a selection set: "Empty", "AddElement" or "RemoveElement", the
// member's identifier (paths) and the notify flag.
struct SelectionCall {
  std::string operation;
  std::string element;
  int notify;
  friend bool operator==(const SelectionCall&, const SelectionCall&) = default;
};

struct SentMessage {
  std::string messenger;
  std::string bytes;
};

struct FrameRecord {
  std::vector<Notice> notices;
  int activateCommands = 0;
  std::vector<std::string> commandsStarted;  // header names, in order
  std::vector<std::string> commandsRefused;  // header names refused by a mode in force
  // VELAfrApplyHeaderAvailability calls, the latest kAvailabilityKept at most:
  // a co-review applies a mode at every window event, for as long as it runs.
  std::vector<AvailabilityCall> availability;
  static constexpr std::size_t kAvailabilityKept = 1024;
  std::vector<SelectionCall> selection;  // recorded while recordSelectionCalls
  bool recordSelectionCalls = false;
  int collaborationResets = 0;    // ResetNextWindowCollaborationDefault calls
  std::vector<SentMessage> sent;  // recorded while recordSentMessages
  bool recordSentMessages = false;
  long unresolvedPaths = 0;  // paths read that this frame could not resolve
  long messagesSent = 0;
  long messagesReceived = 0;
};

}  // namespace vel
