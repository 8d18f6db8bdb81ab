#include "SessionPresence.h"

#include "vel/run/NatsClient.h"

namespace studio {
namespace {

std::string Session(const vel::DistributedSettings& iSettings, bool iActive) {
  return iActive ? iSettings.session : iSettings.session + " (no co-review running)";
}

std::string Connection(const vel::DistributedSettings& iSettings, bool iConnected) {
  return (iConnected ? "connected to " : "reconnecting to ") +
         vel::PrintableUrl(iSettings.nats.url);
}

}  // namespace

Presence LeaderPresence(const vel::LeaderSession& iSession, const coreview::ReviewState& iState,
                        const std::string& iUnderWay) {
  Presence presence;
  presence.role = "leader";
  presence.session = Session(iSession.Settings(), iSession.Active());
  presence.leader = iSession.Self().Name();
  presence.participants.push_back(iSession.Self().Name());
  for (const std::string& observer : iSession.Observers())
    presence.participants.push_back(observer);
  presence.connection = Connection(iSession.Settings(), iSession.Connected());
  presence.inStep = InStepLines(iState);
  if (!iUnderWay.empty()) presence.progress = "awaiting the observers: " + iUnderWay;
  return presence;
}

Presence ObserverPresence(const vel::ObserverSession& iSession) {
  Presence presence;
  presence.role = "observer";
  presence.session = Session(iSession.Settings(), iSession.Active());
  const std::string self = iSession.Self().Name();
  if (!iSession.Welcomed()) {
    presence.leader = "not heard yet";
    if (!self.empty()) presence.participants.push_back(self);
  } else {
    presence.leader = std::string(vel::kLeaderName);
    presence.participants = {std::string(vel::kLeaderName), self};
  }
  if (iSession.Closed()) {
    presence.connection = iSession.Refusal().empty()
                              ? "lost: the session is over"
                              : "lost: the leader refused this observer: " + iSession.Refusal();
    presence.inStep = {"no longer followed: the session is over"};
    return presence;
  }
  presence.connection = Connection(iSession.Settings(), iSession.Connected());
  if (!iSession.Welcomed()) {
    presence.inStep = {"not taking part yet"};
    presence.progress = "awaiting the leader's welcome";
  } else if (!iSession.Connected() || iSession.Resyncing()) {
    presence.inStep = {"catching up: applying nothing until the leader brings it in step"};
    presence.progress = "awaiting the leader's resynchronization";
  } else {
    presence.inStep = {"in step with the leader"};
  }
  return presence;
}

}  // namespace studio
