// What a participant's window tells of the co-review it takes part in, from
// what its review knows: in one process every frame, between processes what
// the session service knows.
#pragma once

#include <string>
#include <vector>

#include "Following.h"
#include "State.h"

namespace studio {

// One participant as the presence shows it: its name (its colour and
// initials follow from it), how it takes part and, for an observer whose
// state is known, whether it follows the leader.
struct PresenceMember {
  std::string name;
  std::string role;      // "leader" or "observer"
  std::string standing;  // "connected", "away, in step"...; "" in one process
  Following following;
  friend bool operator==(const PresenceMember&, const PresenceMember&) = default;
};

struct Presence {
  std::string role;     // "leader" or "observer"
  std::string session;  // the co-review's id, "" while none runs
  std::string leader;
  std::vector<PresenceMember> participants;
  std::string connection;           // connected, reconnecting or lost, and to what
  std::vector<std::string> inStep;  // the verdict, one line each
  std::string progress;             // what is awaited now, "" when nothing is
  // Once the co-review it took part in has ended, who ended it, as a
  // sentence; "" while it runs, and before it started.
  std::string ended;
  // While the connection to the server is down, what the person is told; "".
  std::string lost;
};

// The member in a few words: "observer1 (connected, follows)",
// "observer2 (looks on its own: selection and camera)", "leader".
std::string MemberLine(const PresenceMember& iMember);
// What an observer's following says: "follows", "looks on its own: ...";
// "" when it is not known.
std::string FollowingWords(const Following& iFollowing);

// The in-step verdict as coreview prints it, a line each.
std::vector<std::string> InStepLines(const coreview::ReviewState& iState);

}  // namespace studio
