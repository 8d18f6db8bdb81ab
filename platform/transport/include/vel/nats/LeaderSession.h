// The leader's side of a co-review between processes: it publishes everything
// its messengers send in one numbered sequence, welcomes (or refuses) the
// observers that say hello and brings them in step at once, brings in step
// those that may have missed something, keeps track of who takes part and
// how (tells the observers, and drops those silent past the timeout), and
// asks them requests of the host. It follows the same rules as the embedded
// service. Every wait is a completion that runs on the run loop; nothing
// here runs the loop.
//
// Each observer proves itself at hello: its frames are sealed with a key that
// only it and the leader hold, agreed from its public key and the session's
// secret. A frame that claims an observer and is not sealed with that
// observer's key is dropped before anything reads it; no state is kept for a
// sender until its hello is found good.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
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

class LeaderSession final : LeaderSeat::Carrier {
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
  };

  // Connects and subscribes; makes the session's secret when the settings
  // give none. iSelf must outlive the session. Throws std::runtime_error
  // with a one-line reason.
  LeaderSession(Participant& iSelf, DistributedSettings iSettings, RunLoop& iRunLoop);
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
  // Runs on the run loop whenever who takes part, or how, changes.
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
  // Sends a request to one observer (iTo) or every one (empty); iDone, on the
  // run loop, gets each answer; an observer that leaves meanwhile has none.
  // Requests go out one at a time, in the order asked.
  void Ask(std::string iTo, std::string iBody, std::function<void(Answers)> iDone);

 private:
  // A process that said hello: what proves it.
  struct Process {
    std::string client;
    KeyBytes publicKey{};
    FrameKey key;                // of its frames
    std::uint64_t sequence = 0;  // its hello's
  };
  struct Member {
    std::string name;
    std::string client;
    KeyBytes publicKey{};
    FrameKey key;  // of its frames
    std::uint64_t lastSequence = 0;
    std::uint64_t lastBeat = 0;
    Clock::time_point lastSeen;
    Standing standing = Standing::Connected;  // Connected, Away or Left
    // Left for answering nothing: it takes part again only by a new hello.
    bool unresponsive = false;
    // Brought in step, until it answers a request asked after that.
    bool catchingUp = false;
    std::uint64_t caughtUpAfter = 0;
    // Another process's hello under this name that proved nothing more, held
    // while this one may still be there: refused once this one is heard
    // again, forgotten once this one has left.
    std::optional<Process> claimant;
    // The process whose place was taken back, refused when it is heard.
    std::optional<Process> replaced;
  };
  // How a hello is answered: a newcomer, the same process again (its welcome
  // was lost), or a participant that started again under its name (its key
  // proved it).
  enum class Admission { Newcomer, Again, TakenBack };
  struct Request {
    std::string to;
    std::string body;
    std::function<void(Answers)> done;
    std::optional<RequestBook> book;  // once it is out
    Clock::time_point started;
    Clock::time_point sent;
    // The last time the wait for its answers was told; none before.
    std::optional<Clock::time_point> told;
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
  // the public key it holds; a member's, agreed at its hello.
  std::optional<FrameKey> KeyOf(const SessionFrame& iFrame) const;
  std::optional<FrameKey> HelloKey(const ControlRecord& iHello) const;
  void OnFrame(const SessionFrame& iFrame, const std::optional<ControlRecord>& iRecord);
  void OnEvent(SessionLink::Event iEvent);
  void OnTick(std::chrono::milliseconds iPaused);
  void OnHello(const SessionFrame& iFrame, const ControlRecord& iHello);
  // A hello under the name of a member there from another process, without
  // that member's key.
  void OnClaim(Member& iMember, const Process& iProcess);
  void Admit(Member& iMember, const Process& iProcess, Admission iAdmission);
  // Heard from: away no more, back if it was taken for gone, and a claim to
  // its name refused.
  void Heard(Member& iMember, ControlType iType);
  void JudgeSilences();
  void CaughtUp(Member& iMember, std::uint64_t iToken);
  // Who takes part changed: told to the host now, to the observers at the
  // next heartbeat.
  void Changed();
  void PublishRoster();
  void Refuse(const std::string& iClient, const std::string& iWhy);
  // The body's frames are for that observer only.
  void Directed(const std::string& iName, const std::function<void()>& iBody);
  // The state to come back in step from, answering the request of that token
  // (0: unasked).
  void Resync(Member& iMember, std::uint64_t iToken = 0);
  std::vector<WindowRecord> SharedWindowRecords();
  Member* FindMember(std::string_view iName);
  const Member* FindMember(std::string_view iName) const;
  void Left(Member& iMember, const std::string& iLine, SessionNote iKind);
  // Members gone for a while are forgotten.
  void Prune(Clock::time_point iNow);

  // Sends the first request once it is due, and completes those that nobody
  // owes an answer any more.
  void SettleRequests();
  void SendRequest(const std::string& iTo);
  // Who a request has waited for long, now and again.
  void TellWaiting(Request& ioRequest, Clock::time_point iNow);
  // iResolve runs (on the run loop) once iMet holds, or with false at iLimit.
  void When(std::function<bool()> iMet, std::chrono::milliseconds iLimit,
            std::function<void(bool iMet)> iResolve);
  void SettleWaiters();
  std::vector<std::string> Missing(const std::vector<std::string>& iNames) const;

  RunLoop& _runLoop;
  SessionSecret _secret;
  std::uint64_t _epoch;
  AgreementKey _agreement;
  std::unique_ptr<SessionLink> _link;
  std::unique_ptr<LeaderSeat> _seat;
  std::vector<Member> _members;
  std::string _lastNameGiven;
  SetupProvider _setupProvider;
  DefinitionProvider _definitionProvider;
  std::function<void()> _catchUp;
  std::function<void()> _presenceListener;
  bool _rosterDue = false;
  std::uint64_t _lastToken = 0;
  std::deque<Request> _requests;  // the first is out
  std::vector<Waiter> _waiters;
  // Cameras held go out before anything else the leader sends.
  ViewThrottle _views;
};

}  // namespace vel
