// Whether an observer follows the leader in everything its frame shows, and
// what it looks at on its own when it does not. Judged from the states and
// their in-step verdict where the leader's state is known (in one process,
// and on the leader between processes); an observer in a process of its own
// judges itself from what it did on its own since it last followed again.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Script.h"
#include "State.h"

namespace studio {

// What an observer may look at on its own, in the order it is told.
enum class OwnLook { Window, Selection, UIActive, Workbench, Camera };

// A document the leader shows of which the observer has no copy.
struct Lacked {
  std::string document;
  std::string file;  // the leader's file's name, "" when not known
  friend bool operator==(const Lacked&, const Lacked&) = default;
};

struct Following {
  bool applies = false;      // an observer in a running co-review
  std::vector<OwnLook> own;  // in order, none while it follows
  std::vector<Lacked> lacking;
  bool Follows() const { return applies && own.empty() && lacking.empty(); }
  friend bool operator==(const Following&, const Following&) = default;
};

// The observer's following from the states last taken: what the verdict
// finds apart, and its camera.
Following FollowingIn(const coreview::ReviewState& iState, std::string_view iObserver,
                      bool iActive);

// What an observer did on its own, for a process that does not know the
// leader's state.
class OwnLooks {
 public:
  // One of its actions, carried out by its frame (not refused).
  void Acted(coreview::Verb iVerb);
  // Brought in step by the leader at its person's request.
  void FollowedAgain() { _own.clear(); }
  Following Judge(bool iActive, bool iCameraFollows, std::vector<Lacked> iLacking) const;

 private:
  std::set<OwnLook> _own;
};

// What it looks at on its own, in a few words: "selection and camera".
std::string OwnWords(const std::vector<OwnLook>& iOwn);

}  // namespace studio
