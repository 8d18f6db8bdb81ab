// An observer's side of a co-review between processes: it says hello, takes
// part once the leader welcomes it, applies only the leader's frames, in the
// leader's sequence, and asks to be brought in step when it may have missed
// one. A leader silent past the timeout, or not heard yet, is waited for, up
// to a limit; one that starts again is followed anew. It answers the
// leader's requests through the host's handler. Nothing here runs the run
// loop.
//
// The leader's public key (from the invite) checks the leader's signature
// of every frame; a frame is applied only once its signature, epoch and place
// in the sequence are found good. Once it has heard the leader's public key, the observer agrees a
// key of its own with the leader and seals with it everything it sends, from its hello on.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vel/frame/Participant.h"
#include "vel/nats/SessionLink.h"
#include "vel/service/RunLoop.h"
#include "vel/service/Seat.h"
#include "vel/service/SessionKeys.h"
#include "vel/service/SessionRules.h"

namespace vel {

class ObserverSession final : SessionLink::Listener {
 public:
  using Clock = std::chrono::steady_clock;

  // A request of the leader's host; answers the answer's body.
  using RequestHandler = std::function<std::string(const std::string& iBody)>;
  // Applies the settings that the leader gives a newcomer.
  using SetupHandler = std::function<void(const std::string& iSetup)>;
  // Defines a document that the leader shares, from what the leader's host
  // says it holds, unless this observer has it already.
  using DefinitionHandler = std::function<void(const std::string& iDefinition)>;
  // The host's last look at the co-review as the leader left it, once the
  // session is over and before this observer's part in it ends.
  using EndingHandler = std::function<void()>;

  // Connects and subscribes; says hello once it hears the leader. iSelf must
  // outlive the session; an empty name is given by the leader. Fails with a
  // one-line reason, and without the session's secret.
  static Expected<std::unique_ptr<ObserverSession>> Open(Participant& iSelf,
                                                         DistributedSettings iSettings,
                                                         RunLoop& iRunLoop);
  ObserverSession(const ObserverSession&) = delete;
  ObserverSession& operator=(const ObserverSession&) = delete;
  // Says it leaves.
  ~ObserverSession();

  Participant& Self() const { return _seat->Self(); }
  MessengerSet& Messengers() const { return _seat->Messengers(); }
  bool Active() const { return Self().CoReview() != nullptr; }
  const SessionCounters& Counters() const { return _link->Counters(); }
  // What the parts of the leader's unfinished messages hold now.
  std::size_t HeldBytes() const { return _link->HeldBytes(); }
  InputBound Unread() const { return _link->Unread(); }
  const DistributedSettings& Settings() const { return _link->Settings(); }
  // The connection to the server is up (else the library is reconnecting).
  bool Connected() const { return _link->Connected(); }
  void SetNoteListener(SessionNoteListener iListener);
  void SetRequestHandler(RequestHandler iHandler) { _requestHandler = std::move(iHandler); }
  void SetSetupHandler(SetupHandler iHandler) { _setupHandler = std::move(iHandler); }
  void SetDefinitionHandler(DefinitionHandler iHandler) {
    _definitionHandler = std::move(iHandler);
  }
  void SetEndingHandler(EndingHandler iHandler) { _endingHandler = std::move(iHandler); }
  // This observer's public agreement key, by which the leader knows it.
  const KeyBytes& PublicKey() const { return _identity.Public(); }

  // The observer's own action: nothing of it is carried.
  void Act(const std::function<void()>& iAction) { _seat->Act(iAction); }
  // Its person follows the leader again in everything: it asks to be
  // brought in step, as after a gap, and applies nothing until it is.
  void AskToBeBroughtInStep();

  // Taking part: welcomed by the leader.
  bool Welcomed() const { return _sequence.Welcomed(); }
  // Welcomed, and applying nothing until the leader has brought it in step
  // (again).
  bool CatchingUp() const { return _sequence.Resyncing(); }
  // The session is over for this observer: closed by the leader, the leader
  // silent for longer than it waits, or refused by the leader or the server
  // (Refusal says why); Ending says why in words that follow "the session is
  // over: ". It gave up when no leader was heard in all that wait: Ending
  // then says for how long. Its part in the co-review ended with it.
  bool Closed() const { return _closed; }
  bool GaveUp() const { return _gaveUp; }
  const std::string& Refusal() const { return _refusal; }
  const std::string& Ending() const { return _ending; }

  // The leader as this observer hears it: when last (nothing before it was
  // heard), and whether it is silent past the timeout and waited for.
  std::optional<Clock::time_point> LeaderLastHeard() const;
  bool LeaderSilent() const { return _leaderSilent; }
  // Who takes part, as the leader last told it.
  const std::vector<RosterEntry>& Roster() const { return _roster; }
  // The server connected to, without user information; empty while disconnected.
  std::string Server() const { return _link->Server(); }

 private:
  ObserverSession(const DistributedSettings& iSettings, const AgreementKey& iIdentity);
  // Opens the link; then the seat takes iSelf.
  Status Connect(Participant& iSelf, DistributedSettings iSettings, RunLoop& iRunLoop);

  void OnFrame(const SessionFrame& iFrame, const std::optional<ControlRecord>& iRecord) override;
  void OnEvent(SessionLink::Event iEvent) override;
  void OnTick(std::chrono::milliseconds iPaused) override;
  void HeardLeader();
  // Whether the wait for the leader, silent or never heard, is over, or due
  // to be told again.
  void WaitForLeader(Clock::time_point iNow);
  // The leader's sign of life tells its public key: the key of this
  // observer's frames is agreed from it, and a hello goes out.
  void LearnLeaderKey(const ControlRecord& iAlive);
  void End(std::string iEnding);
  void SayHello();
  // Taken for gone by the leader, perhaps forgotten: it says hello again
  // (its key and client the same), at most once a retry.
  void Rejoin();
  // A welcome or refusal answers this process: its client, and its key,
  // which nobody else can have said hello with.
  bool ForThisProcess(const ControlRecord& iRecord) const;
  // The key of this observer's frames, for the leader it follows.
  void Seal(bool iSignsOfLife);
  void NeedResync(const std::string& iWhy);
  void AskResync(const std::string& iWhy);
  // The leader of this session started again: what the one before left is
  // over (the windows it shared go), and this observer takes part anew.
  void NewLeader(std::uint64_t iEpoch);
  void Define(const std::vector<WindowRecord>& iWindows);
  void Welcome(const SessionFrame& iFrame, const ControlRecord& iWelcome);
  void Resynced(const ControlRecord& iResync);
  void Apply(const ControlRecord& iRecord);
  // Whether the leader's window can be opened here: a document read from a
  // file only when this participant's copy is the leader's; told otherwise.
  bool CanOpen(const WindowRecord& iWindow);
  void Answer(const ControlRecord& iRequest);
  void StartHere();
  void EndHere();

  std::string _client;
  SessionSecret _secret;
  FrameKey _helloKey;
  AgreementKey _identity;
  // The leader's public key, and the key agreed with it.
  std::optional<KeyBytes> _leaderPublic;
  std::optional<FrameKey> _ownKey;
  std::unique_ptr<SessionLink> _link;
  std::unique_ptr<Seat> _seat;
  ObserverSequence _sequence;
  AnswerMemo _answers;
  RequestHandler _requestHandler;
  SetupHandler _setupHandler;
  DefinitionHandler _definitionHandler;
  EndingHandler _endingHandler;
  bool _closed = false;
  bool _gaveUp = false;
  std::string _refusal;
  std::string _ending;
  std::vector<RosterEntry> _roster;
  bool _leaderSilent = false;
  std::string _resyncWhy;
  // Tokens of the requests for a resynchronization: never one used before,
  // by this process or one before it under its name.
  std::uint64_t _lastResyncToken;
  // When this resynchronization was last asked for; none before it is.
  std::optional<Clock::time_point> _resyncAsked;
  // Since when it waits to be brought in step, and when it said hello again.
  std::optional<Clock::time_point> _holdingSince;
  std::optional<Clock::time_point> _rejoined;
  std::optional<Clock::time_point> _helloSent;
  // When the leader was last heard; none before it is.
  std::optional<Clock::time_point> _leaderSeen;
  // Since when a leader never heard is waited for, and how long into a wait
  // for the leader it is told next.
  Clock::time_point _waitStart;
  std::chrono::milliseconds _nextWaitNote;
};

}  // namespace vel
