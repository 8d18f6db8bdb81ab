// The leader's side of a co-review between processes: it publishes everything
// its messengers send in one numbered sequence, welcomes (or refuses) the
// observers that say hello and brings them in step at once, brings in step
// those that may have missed something, keeps track of who takes part and
// how (tells the observers, and drops those silent past the timeout), and
// asks them requests of the host. It follows the same rules as the embedded
// service. Every wait is a completion that runs on the run loop; nothing
// here runs the loop.
//
// The leader signs every frame it sends with its own key, whose public half
// the observers hold from the invite: no invitee can speak for it. Each
// observer proves itself at hello: its frames are sealed with a key that only
// it and the leader hold, agreed from its public key and the session's
// secret, and its hello carries a tag that only the invited can make, checked
// before any agreement. A frame that claims an observer and is not sealed
// with that observer's key is dropped before anything reads it; no state is
// kept for a sender until its hello is found good.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vel/frame/Participant.h"
#include "vel/nats/SessionLink.h"
#include "vel/service/Invite.h"
#include "vel/service/RunLoop.h"
#include "vel/service/Seat.h"
#include "vel/service/SessionKeys.h"
#include "vel/service/SessionRules.h"
#include "vel/service/ViewThrottle.h"

namespace vel {

class LeaderSession final : LeaderSeat::Carrier, SessionLink::Listener {
 public:
  // The settings that a newcomer takes before it takes part.
  using SetupProvider = std::function<std::string()>;
  // What a document holds, for an observer that lacks it, as the host's
  // observers read it; "" for a document that every participant has. A
  // document read from a file goes by its digest, never its content: each
  // observer reads its own copy.
  using DefinitionProvider = std::function<std::string(const std::string& iDocument)>;
  using Answers = std::map<std::string, std::string>;
  using Clock = std::chrono::steady_clock;

  // An observer that said hello, as the leader sees it.
  struct MemberPresence {
    std::string name;
    Standing standing = Standing::Connected;
    Clock::time_point lastHeard;
    // Brought in step and not yet shown to have applied it, away or not.
    bool catchingUp = false;
  };

  // Connects and subscribes; makes the session's secret when the settings
  // give none. iSelf must outlive the session. Fails with a one-line reason.
  static Expected<std::unique_ptr<LeaderSession>> Open(Participant& iSelf,
                                                       DistributedSettings iSettings,
                                                       RunLoop& iRunLoop);
  LeaderSession(const LeaderSession&) = delete;
  LeaderSession& operator=(const LeaderSession&) = delete;
  // Closes the session.
  ~LeaderSession() override;

  Participant& Self() const { return _seat->Self(); }
  MessengerSet& Messengers() const { return _seat->Messengers(); }
  bool Active() const { return _seat->Active(); }
  const SessionCounters& Counters() const { return _link->Counters(); }
  // What the parts of observers' unfinished messages hold now, and how many
  // observers the leader keeps, those gone a while included: both bounded.
  std::size_t HeldBytes() const { return _link->HeldBytes(); }
  InputBound Unread() const { return _link->Unread(); }
  std::size_t MembersKept() const { return _members.size(); }
  // What observers take part with; never shown by the session itself.
  Invite SessionInvite() const;
  // The server's last refusal of what the leader must do (publish, listen),
  // in a line; "" while there is none.
  std::string Refusal() const { return _link->Refusal(); }
  const DistributedSettings& Settings() const { return _link->Settings(); }
  // The connection to the server is up (else the library is reconnecting).
  bool Connected() const { return _link->Connected(); }
  void SetNoteListener(SessionNoteListener iListener);
  void SetSetupProvider(SetupProvider iProvider) { _setupProvider = std::move(iProvider); }
  void SetDefinitionProvider(DefinitionProvider iProvider) {
    _definitionProvider = std::move(iProvider);
  }
  // Runs before the observers are brought back in step with a leader that
  // comes back from a private space where it did what was not carried.
  void SetCatchUpListener(std::function<void()> iListener) { _catchUp = std::move(iListener); }

  // The leader's own action; its messages go out as they are sent, the
  // document shares right after the windows that open them.
  void Act(const std::function<void()>& iAction) { _seat->Act(iAction); }
  void Start();
  void End();
  void Sync();

  // The observers taking part, in the order they came.
  std::vector<std::string> Observers() const;
  // Every observer that said hello, in the order they came, those that left
  // included.
  std::vector<MemberPresence> Presence() const;
  // Runs on the run loop whenever who takes part, or how, changes: once
  // the session's work that changed it is over.
  void SetPresenceListener(std::function<void()> iListener) {
    _presenceListener = std::move(iListener);
  }
  // The server connected to, without user information; empty while disconnected.
  std::string Server() const { return _link->Server(); }
  // iDone, on the run loop, once every name takes part, or after iLimit with
  // the names that do not.
  void WaitForObservers(const std::vector<std::string>& iNames, std::chrono::milliseconds iLimit,
                        std::function<void(std::vector<std::string> iMissing)> iDone);
  // iDone, on the run loop, once iCount observers take part (true), or after
  // iLimit (false).
  void WaitForObserverCount(std::size_t iCount, std::chrono::milliseconds iLimit,
                            std::function<void(bool iCame)> iDone);
  // Sends a request to those observers, or to every one (none named); iDone,
  // on the run loop, gets each answer. An observer that leaves meanwhile has
  // no answer, nor one that has not answered within iPatience (none: as long
  // as it takes part), nor, with a patience, one that is away: each is
  // catching up from then on, until it answers a request asked after. Nor
  // does one that answered nothing the last time it took part, until it
  // answers. Requests go out as they are asked, each in its place in the
  // leader's sequence; an observer that answers none within the answer limit
  // (the timeout, until it has shown that it follows the leader) has left.
  void Ask(std::vector<std::string> iTo, std::string iBody, std::function<void(Answers)> iDone,
           std::optional<std::chrono::milliseconds> iPatience = std::nullopt);
  void Ask(const std::string& iTo, std::string iBody, std::function<void(Answers)> iDone,
           std::optional<std::chrono::milliseconds> iPatience = std::nullopt);

 private:
  LeaderSession(const DistributedSettings& iSettings, RunLoop& iRunLoop,
                const SessionSecret& iSecret, const SigningKey& iSigner,
                const AgreementKey& iAgreement);
  // Opens the link; then the seat takes iSelf.
  Status Connect(Participant& iSelf, DistributedSettings iSettings);

  // A process that said hello: what proves it.
  struct Process {
    std::string client;
    KeyBytes publicKey{};
    FrameKey key;                // of its frames
    std::uint64_t sequence = 0;  // its hello's
  };
  // The first request that a member has not answered.
  struct Owed {
    std::uint64_t token = 0;
    Clock::time_point since;
  };
  struct Member {
    std::string name;
    std::string client;
    KeyBytes publicKey{};
    FrameKey key;  // of its frames
    std::uint64_t lastSequence = 0;
    std::uint64_t lastBeat = 0;
    Clock::time_point lastSeen;
    Clock::time_point admitted;
    Standing standing = Standing::Connected;  // Connected, Away or Left
    // Left for answering nothing: it takes part again only by a new hello,
    // and is on probation then.
    bool unresponsive = false;
    // Shown to follow the leader: it answered a request, or (not on
    // probation) told that it took the leader's frames past its welcome.
    bool proven = false;
    bool probation = false;
    std::uint64_t welcomed = 0;  // the sequence of its welcome
    std::optional<Owed> owed;
    // Brought in step, until it answers a request asked after that.
    bool catchingUp = false;
    std::uint64_t caughtUpAfter = 0;
    // One resynchronization in flight: the last one sent, and the token of
    // an ask that came meanwhile, answered once its time has come.
    std::optional<Clock::time_point> resynced;
    std::optional<std::uint64_t> resyncDue;
    std::string resyncWhy;
    // Another process's hello under this name that proved nothing more, held
    // while this one may still be there: refused once this one is heard
    // again, forgotten once this one has left.
    std::optional<Process> claimant;
    // The process whose place was taken back, refused when it is heard.
    std::optional<Process> replaced;
  };
  // How a hello is answered: a newcomer, the same process again (its welcome
  // was lost), a participant that started again under its name (its key
  // proved it), or one taken for gone that says hello again with its key.
  enum class Admission { Newcomer, Again, TakenBack, Back };
  struct Request {
    std::vector<std::string> to;  // none: every observer
    std::string body;
    std::function<void(Answers)> done;
    RequestBook book;
    Clock::time_point started;
    Clock::time_point sent;
    std::optional<Clock::time_point> told;  // the last time the wait for its answers was told
    RunLoop::TimerId patience = 0;          // its end, when it has one
    bool impatient = false;                 // its patience is over
  };
  struct Waiter {
    std::function<bool()> met;
    Clock::time_point deadline;
    std::function<void(bool iMet)> resolve;
  };

  void CarryMessage(std::string_view iMessenger, std::string_view iBytes) override;
  void CarryShare(const std::string& iDocument, const std::string& iWindow) override;
  void BeforeCatchUp() override;
  void CarryView(const std::string& iWindow, const Camera& iCamera);
  // The leader's cameras of its shared windows, to whoever is addressed now.
  void CarryCameras();
  // A forced synchronization and the cameras, to whoever is addressed now.
  void BringInStep();

  // The key that a frame of that sender is sealed with: a hello's own, from
  // the public key it holds, once its tag is found good (and, for a key not
  // heard lately, while agreements are not too many); a member's, agreed at
  // its hello. oTold: the frame was counted dropped.
  std::optional<FrameKey> KeyOf(const SessionFrame& iFrame, bool& oTold) override;
  // The key agreed with the public key of a hello, if one is known already.
  std::optional<FrameKey> KnownKey(const KeyBytes& iTheirs) const;
  std::optional<FrameKey> AgreedKey(const ControlRecord& iHello);
  void OnFrame(const SessionFrame& iFrame, const std::optional<ControlRecord>& iRecord) override;
  void OnEvent(SessionLink::Event iEvent) override;
  void OnTick(std::chrono::milliseconds iPaused) override;
  void OnHello(const SessionFrame& iFrame, const ControlRecord& iHello);
  // Whether a hello with iMember's key, from iClient, brings it in step again
  // now; if so, it is counted against the resynchronizations.
  bool Readmissible(const Member& iMember, const std::string& iClient);
  // A hello under a name that no member there holds.
  void OnNewcomer(Member* iMember, const std::string& iName, const Process& iProcess, bool iNamed);
  // A hello under the name of a member there from another process, without
  // that member's key.
  void OnClaim(Member& iMember, const Process& iProcess);
  void Admit(Member& iMember, const Process& iProcess, Admission iAdmission);
  // Heard from: away no more, back if it was taken for gone, and a claim to
  // its name refused.
  void Heard(Member& iMember, ControlType iType);
  // Its sign of life tells the leader's last frame it took.
  void Progressed(Member& iMember, std::uint64_t iTaken);
  void OnAnswer(Member& iMember, const ControlRecord& iAnswer);
  void JudgeSilences();
  void CaughtUp(Member& iMember, std::uint64_t iToken);
  // Brought in step, until it answers a request asked after iToken.
  void CatchingUp(Member& iMember, std::uint64_t iToken);
  // Who takes part changed: told to the host now, to the observers at the
  // next heartbeat.
  void Changed();
  void PublishRoster();
  // Told to that process only: the one that holds its key.
  void Refuse(const Process& iProcess, const std::string& iWhy);
  // The body's frames are for that observer only.
  void Directed(const std::string& iName, const std::function<void()>& iBody);
  // The state to come back in step from, answering the request of that token
  // (0: unasked): at once, or once this observer's last one has had its time
  // and the leader's resynchronizations are not too many.
  void Resync(Member& iMember, std::uint64_t iToken = 0, const std::string& iWhy = "");
  void ResyncNow(Member& iMember, std::uint64_t iToken, const std::string& iWhy);
  void ResyncWhenDue();
  std::vector<WindowRecord> SharedWindowRecords();
  Member* FindMember(std::string_view iName);
  const Member* FindMember(std::string_view iName) const;
  void Left(Member& iMember, const std::string& iLine, SessionNote iKind);
  // Members gone for a while are forgotten.
  void Prune(Clock::time_point iNow);

  // Completes the requests that nobody owes an answer any more.
  void SettleRequests();
  void SendRequest(Request& ioRequest, const std::string& iTo);
  // The members a request waits for, as it goes out.
  std::vector<std::string> Addressees(const Request& iRequest, bool iPatient);
  void Owe(Member& ioMember, const Request& iRequest);
  // Who the oldest request has waited for long, now and again.
  void TellWaiting(Clock::time_point iNow);
  // iResolve runs (on the run loop) once iMet holds, or with false at iLimit.
  void When(std::function<bool()> iMet, std::chrono::milliseconds iLimit,
            std::function<void(bool iMet)> iResolve);
  void SettleWaiters();
  std::vector<std::string> Missing(const std::vector<std::string>& iNames) const;

  RunLoop& _runLoop;
  SessionSecret _secret;
  std::shared_ptr<const SigningKey> _signer;
  std::uint64_t _epoch;
  FrameKey _helloKey;
  AgreementKey _agreement;
  std::deque<std::pair<KeyBytes, FrameKey>> _agreed;  // the oldest first
  std::unique_ptr<SessionLink> _link;
  std::unique_ptr<LeaderSeat> _seat;
  std::vector<Member> _members;
  std::string _lastNameGiven;
  SetupProvider _setupProvider;
  DefinitionProvider _definitionProvider;
  std::function<void()> _catchUp;
  std::function<void()> _presenceListener;
  bool _rosterDue = false;
  bool _presenceDue = false;
  // Lets what is posted to the run loop find the session gone.
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
  std::uint64_t _lastToken = 0;
  std::list<Request> _requests;  // in the order asked
  std::vector<Waiter> _waiters;
  RateLimit _hellos;
  RateLimit _resyncs;
  // The keys of members that left answering nothing, lately: back, they are
  // on probation.
  std::deque<KeyBytes> _unresponsive;
  // Cameras held go out before anything else the leader sends.
  ViewThrottle _views;
};

}  // namespace vel
