// The collaboration service of distributed mode: one participant in this
// process, the others in their own processes on any machines, all connected
// through one NATS server or cluster. It follows the same rules as the
// embedded service; only the leader's frames are applied, in the leader's
// sequence, and an observer that may have missed one comes back in step
// through a resynchronization.
//
// Subjects, under a versioned prefix per session:
//   velcollab.v1.SESSION.leader    everything the leader sends, in one sequence
//   velcollab.v1.SESSION.observer  what observers send: hello, resynchronization
//                                  requests, answers, signs of life
// Which connection may publish on the leader's subject is the server's
// business (its permissions): that is what proves the sender.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vel/run/CoReviewRules.h"
#include "vel/run/NatsClient.h"
#include "vel/run/Participant.h"
#include "vel/run/RunLoop.h"

namespace vel {

// The leader's name in frames and in the review.
inline constexpr std::string_view kLeaderName = "leader";

// "" when the text can name a session (or a participant) in subjects and
// frames, else why not: letters, digits, '-' and '_' only, at most 64.
std::string SessionIdProblem(std::string_view iId);
std::string ParticipantNameProblem(std::string_view iName);
std::string LeaderSubject(std::string_view iSession);
std::string ObserverSubject(std::string_view iSession);

struct DistributedSettings {
  NatsSettings nats;
  std::string session;
  std::chrono::milliseconds heartbeat{200};
  // A participant silent that long while this one is connected has left.
  std::chrono::milliseconds silence{3000};
  // How long the observers wait for a leader that has said nothing.
  std::chrono::milliseconds leaderSilence{10000};
  // Requests, hellos and resynchronization requests not answered in that
  // time are sent again.
  std::chrono::milliseconds retry{1000};
  // An observer that answers no request in that time has left.
  std::chrono::milliseconds answerLimit{120000};
};

// What was received and not applied, and what was done about it.
struct SessionCounters {
  long malformed = 0;    // not a frame, or a control record that does not decode
  long foreign = 0;      // another co-review, or not from whom it may come
  long stale = 0;        // a sequence already seen
  long gaps = 0;         // a jump in the leader's sequence
  long brokenParts = 0;  // parts of a message that could not be joined
  long resyncs = 0;      // resynchronizations asked (observer) or answered (leader)
  long publishFailures = 0;
};

class DistributedCoReview {
 public:
  // A request of the host to an observer; answers the answer's body.
  using RequestHandler = std::function<std::string(const std::string& iBody)>;
  // Leader: the settings that a newcomer takes before it takes part.
  using SetupProvider = std::function<std::string()>;
  // Observer: applies them.
  using SetupHandler = std::function<void(const std::string& iSetup)>;
  // What the service did, in a line for people: events of the session
  // (joins, its close) or faults (departures, losses, resynchronizations).
  enum class Note { Event, Fault };
  using NoteListener = std::function<void(Note iKind, const std::string& iLine)>;

  // Connects and subscribes. iSelf must outlive the service. Throws
  // std::runtime_error with a one-line reason.
  DistributedCoReview(Participant& iSelf, Role iRole, DistributedSettings iSettings,
                      RunLoop& iRunLoop);
  DistributedCoReview(const DistributedCoReview&) = delete;
  DistributedCoReview& operator=(const DistributedCoReview&) = delete;
  // The leader closes the session; an observer says it leaves.
  ~DistributedCoReview();

  Role GetRole() const;
  Participant& Self() const;
  MessengerSet& Messengers() const;
  bool Active() const;
  const SessionCounters& Counters() const;
  void SetNoteListener(NoteListener iListener);

  // Runs the participant's own action; the leader's messages go out as they
  // are sent, the document shares right after the windows that open them.
  void Act(const std::function<void()>& iAction);
  // Runs what is posted and the service's timers; answers whether anything ran.
  bool Pump(std::chrono::milliseconds iWait);

  // Leader.
  void Start();
  void End();
  void Sync();
  void SetSetupProvider(SetupProvider iProvider);
  // The observers taking part, in the order they came.
  std::vector<std::string> Observers() const;
  // Waits until every name takes part; answers those that do not.
  std::vector<std::string> WaitForObservers(const std::vector<std::string>& iNames,
                                            std::chrono::milliseconds iLimit);
  // Sends a request to one observer (iTo) or every one (empty) and waits for
  // each answer; an observer that leaves meanwhile has none.
  std::map<std::string, std::string> Ask(const std::string& iTo, const std::string& iBody);

  // Observer.
  void SetRequestHandler(RequestHandler iHandler);
  void SetSetupHandler(SetupHandler iHandler);
  // Taking part: welcomed by the leader.
  bool Welcomed() const;
  // The session is over for this observer: closed by the leader, the leader
  // gone silent, or refused (Refusal says why).
  bool Closed() const;
  const std::string& Refusal() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> _impl;
};

}  // namespace vel
