#include "SessionPresence.h"

#include <cctype>
#include <vector>

#include "vel/nats/NatsClient.h"

namespace studio {
namespace {

// How the others stand while this process is cut off from the server.
constexpr const char* kUnknown = "unknown";

// The presence as this process knows it, every other participant's standing
// unknown while it is cut off.
std::vector<coreview::PresenceEntry> Entries(const coreview::PresenceState& iPresence,
                                             bool iConnected) {
  std::vector<coreview::PresenceEntry> entries = iPresence.participants;
  if (!iConnected)
    for (coreview::PresenceEntry& entry : entries)
      if (entry.name != iPresence.self) entry = {entry.name, entry.role, kUnknown, {}, {}, false};
  return entries;
}

// While the connection is down: what the person is told.
std::string Lost(const vel::DistributedSettings& iSettings, const std::string& iServer) {
  if (!iServer.empty()) return "";
  return "The connection to the NATS server is lost: reconnecting to " +
         vel::PrintableUrl(iSettings.nats.url) +
         ". How the others stand is unknown until it is back.";
}

// A line as a sentence: "The session is over: ...".
std::string Sentence(std::string iLine) {
  if (!iLine.empty())
    iLine[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(iLine[0])));
  return iLine + ".";
}

std::string Session(const vel::DistributedSettings& iSettings, bool iActive) {
  return iActive ? iSettings.session : iSettings.session + " (no co-review running)";
}

// The server it is connected to, or the list it tries.
std::string Connection(const vel::DistributedSettings& iSettings, const std::string& iServer) {
  return iServer.empty() ? "reconnecting to " + vel::PrintableUrl(iSettings.nats.url)
                         : "connected to " + iServer;
}

// A participant as the session knows it: "observer1 (connected, in step)",
// "observer2 (away)", this process's own by its name alone. An observer
// whose state is in and that is not catching up says whether it follows
// rather than whether it is in step (iFollowing, which applies then).
PresenceMember Member(const coreview::PresenceEntry& iEntry, const Following& iFollowing) {
  PresenceMember member{iEntry.name, iEntry.role, "", {}};
  std::string& how = member.standing;
  how = iEntry.connection == "this process" ? "" : iEntry.connection;
  // Cut off from the server, this process knows nothing of the others.
  if (iEntry.connection == kUnknown) return member;
  const auto add = [&how](const char* iWords) {
    how.append(how.empty() ? "" : ", ").append(iWords);
  };
  if (iEntry.catchingUp)
    add("catching up");
  else if (iFollowing.applies && iEntry.connection != "left")
    member.following = iFollowing;
  else if (iEntry.inStep)
    add(*iEntry.inStep ? "in step" : "not in step");
  return member;
}

}  // namespace

Presence LeaderPresence(const coreview::DistributedReview& iReview,
                        const coreview::ReviewState& iState, const std::string& iProgress,
                        bool iEnded) {
  const vel::LeaderSession& session = iReview.Service();
  Presence presence;
  presence.role = "leader";
  presence.session = Session(session.Settings(), session.Active());
  presence.leader = session.Self().Name();
  const std::string server = session.Server();
  presence.lost = Lost(session.Settings(), server);
  // As the verdict below judged it; before the first states, as the session
  // knows it now.
  if (std::optional<coreview::PresenceState> who =
          iState.presence ? iState.presence : iReview.Presence())
    for (const coreview::PresenceEntry& entry : Entries(*who, !server.empty()))
      presence.participants.push_back(
          Member(entry, FollowingIn(iState, entry.name, session.Active())));
  presence.connection = Connection(session.Settings(), server);
  presence.inStep = server.empty()
                        ? std::vector<std::string>{"unknown while the connection is lost"}
                        : InStepLines(iState);
  presence.progress = iProgress;
  if (iEnded && !session.Active()) presence.ended = "You ended the co-review.";
  return presence;
}

Presence ObserverPresence(const coreview::ObserverReview& iReview, const Following& iFollowing) {
  const vel::ObserverSession& session = iReview.Service();
  Presence presence;
  presence.role = "observer";
  presence.session = Session(session.Settings(), session.Active());
  const std::string self = session.Self().Name();
  if (!session.Welcomed()) {
    presence.leader = "not heard yet";
    if (!self.empty()) presence.participants.push_back({self, "observer", "", {}});
  } else if (!session.Closed()) {
    presence.leader = std::string(vel::kLeaderName);
    for (const coreview::PresenceEntry& entry :
         Entries(iReview.Presence(), !session.Server().empty()))
      presence.participants.push_back(Member(entry, entry.name == self ? iFollowing : Following{}));
  }
  if (session.Closed()) {
    // Nobody is there any more.
    presence.leader = std::string(vel::kLeaderName);
    presence.connection = session.Refusal().empty()
                              ? "lost: " + iReview.EndLine()
                              : "lost: the leader refused this observer: " + session.Refusal();
    presence.inStep = {"no longer followed: the session is over"};
    if (session.Refusal().empty()) presence.ended = Sentence(iReview.EndLine());
    return presence;
  }
  presence.connection = Connection(session.Settings(), session.Server());
  presence.lost = Lost(session.Settings(), session.Server());
  if (!presence.lost.empty() && session.Welcomed()) {
    presence.inStep = {"unknown while the connection is lost"};
    presence.progress = "awaiting the server";
    return presence;
  }
  if (!session.Welcomed()) {
    presence.inStep = {"not taking part yet"};
    presence.progress = "awaiting the leader's welcome";
  } else if (session.LeaderSilent()) {
    presence.inStep = {"not following: the leader is silent"};
    presence.progress = "awaiting the leader's return";
  } else if (!session.Connected() || session.CatchingUp()) {
    presence.inStep = {"catching up: applying nothing until the leader brings it in step"};
    presence.progress = "awaiting the leader's resynchronization";
  } else if (iFollowing.applies && !iFollowing.Follows()) {
    presence.inStep = {"not in step: " + FollowingWords(iFollowing)};
  } else {
    presence.inStep = {"in step with the leader"};
  }
  return presence;
}

}  // namespace studio
