// The two ends of the wire benchmark: a sender and a receiver with "Big" open
// and shared, and the sender's paths to its 100,000 features.
#pragma once

#include "BenchCommon.h"
#include "vel/VELList.h"
#include "vel/VELPathElement.h"
#include "vel/frame/Participant.h"

namespace bench {

inline constexpr int kWirePaths = 100000;

struct Ends {
  Ends() : sender("sender", BigLibrary(kWirePaths)), receiver("receiver", BigLibrary(kWirePaths)) {
    Quiet();
    OpenBig(sender);
    OpenBig(receiver);
    vel::CurrentParticipantScope scope(&sender);
    paths = BigPaths(0, kWirePaths, kWirePaths);
  }
  Ends(const Ends&) = delete;
  Ends& operator=(const Ends&) = delete;
  ~Ends() { Release(paths); }

  vel::Participant sender;
  vel::Participant receiver;
  VELListPtrVELPathElement paths;
};

// Made once for the process.
inline Ends& TheEnds() {
  static auto* ends = new Ends();
  return *ends;
}

// Whether the receiver's paths address the features the sender's did.
inline bool SamePaths(const VELListPtrVELPathElement& iSent,
                      const VELListPtrVELPathElement& iReceived) {
  if (iSent.Size() != iReceived.Size()) return false;
  for (int i = 1; i <= iSent.Size(); ++i)
    if (iSent[i]->Identifier() != iReceived[i]->Identifier()) return false;
  return true;
}

}  // namespace bench
