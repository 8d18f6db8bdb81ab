#include "SessionPresence.h"

#include <vector>

#include "vel/nats/NatsClient.h"

namespace studio {
namespace {

std::string Session(const vel::DistributedSettings& iSettings, bool iActive) {
  return iActive ? iSettings.session : iSettings.session + " (no co-review running)";
}

// The server it is connected to, or the list it tries.
std::string Connection(const vel::DistributedSettings& iSettings, const std::string& iServer) {
  return iServer.empty() ? "reconnecting to " + vel::PrintableUrl(iSettings.nats.url)
                         : "connected to " + iServer;
}

std::string Line(const coreview::PresenceEntry& iEntry) {
  std::string how = iEntry.connection == "this process" ? "" : iEntry.connection;
  const auto add = [&how](const char* iWords) {
    how.append(how.empty() ? "" : ", ").append(iWords);
  };
  if (iEntry.catchingUp)
    add("catching up");
  else if (iEntry.inStep)
    add(*iEntry.inStep ? "in step" : "not in step");
  return how.empty() ? iEntry.name : iEntry.name + " (" + how + ")";
}

// Each participant in a few words: "observer1 (connected, in step)",
// "observer2 (away)", this process's own by its name alone.
std::vector<std::string> ParticipantLines(const coreview::PresenceState& iPresence) {
  std::vector<std::string> lines;
  for (const coreview::PresenceEntry& entry : iPresence.participants) lines.push_back(Line(entry));
  return lines;
}

}  // namespace

Presence LeaderPresence(const coreview::DistributedReview& iReview,
                        const coreview::ReviewState& iState, const std::string& iProgress) {
  const vel::LeaderSession& session = iReview.Service();
  Presence presence;
  presence.role = "leader";
  presence.session = Session(session.Settings(), session.Active());
  presence.leader = session.Self().Name();
  // As the verdict below judged it; before the first states, as the session
  // knows it now.
  if (std::optional<coreview::PresenceState> who =
          iState.presence ? iState.presence : iReview.Presence())
    presence.participants = ParticipantLines(*who);
  presence.connection = Connection(session.Settings(), session.Server());
  presence.inStep = InStepLines(iState);
  presence.progress = iProgress;
  return presence;
}

Presence ObserverPresence(const coreview::ObserverReview& iReview) {
  const vel::ObserverSession& session = iReview.Service();
  Presence presence;
  presence.role = "observer";
  presence.session = Session(session.Settings(), session.Active());
  const std::string self = session.Self().Name();
  if (!session.Welcomed()) {
    presence.leader = "not heard yet";
    if (!self.empty()) presence.participants.push_back(self);
  } else {
    presence.leader = std::string(vel::kLeaderName);
    presence.participants = ParticipantLines(iReview.Presence());
  }
  if (session.Closed()) {
    presence.connection = session.Refusal().empty()
                              ? "lost: " + iReview.EndLine()
                              : "lost: the leader refused this observer: " + session.Refusal();
    presence.inStep = {"no longer followed: the session is over"};
    return presence;
  }
  presence.connection = Connection(session.Settings(), session.Server());
  if (!session.Welcomed()) {
    presence.inStep = {"not taking part yet"};
    presence.progress = "awaiting the leader's welcome";
  } else if (session.LeaderSilent()) {
    presence.inStep = {"not following: the leader is silent"};
    presence.progress = "awaiting the leader's return";
  } else if (!session.Connected() || session.CatchingUp()) {
    presence.inStep = {"catching up: applying nothing until the leader brings it in step"};
    presence.progress = "awaiting the leader's resynchronization";
  } else {
    presence.inStep = {"in step with the leader"};
  }
  return presence;
}

}  // namespace studio
