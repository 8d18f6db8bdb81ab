// What a participant of a session between processes received and did not
// apply, and what it did about it: shown in the JSON state and beside each
// participant wherever participants are listed.
#pragma once

#include <string_view>

namespace vel {

struct SessionCounters {
  long malformed = 0;    // not a frame, a frame of another format, or a record that does not decode
  long foreign = 0;      // another co-review, or from no one who may send it
  long forged = 0;       // a seal that the sender's key did not make
  long stale = 0;        // a sequence or beat already seen, or an earlier leader's
  long gaps = 0;         // a jump in the leader's sequence
  long brokenParts = 0;  // parts of a message that could not be joined
  long overLimit = 0;    // parts beyond what unfinished messages may hold, or overdue
  long overflow = 0;     // dropped unread: more came than this participant holds unread
  long resyncs = 0;      // resynchronizations asked (observer) or answered (leader)
  long publishFailures = 0;
  long framesSent = 0;  // published by this side, signs of life aside
  friend bool operator==(const SessionCounters&, const SessionCounters&) = default;
};

// The kinds of frames dropped, by the names the JSON state gives them.
struct DropKind {
  std::string_view name;
  long SessionCounters::*count;
};
inline constexpr DropKind kDropKinds[] = {
    {"malformed", &SessionCounters::malformed}, {"foreign", &SessionCounters::foreign},
    {"forged", &SessionCounters::forged},       {"stale", &SessionCounters::stale},
    {"gaps", &SessionCounters::gaps},           {"brokenParts", &SessionCounters::brokenParts},
    {"overLimit", &SessionCounters::overLimit}, {"overflow", &SessionCounters::overflow},
};

}  // namespace vel
