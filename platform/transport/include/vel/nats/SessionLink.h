// One participant's end of a session between processes, through one NATS
// server or cluster: the connection, the frames that carry every message
// (split into parts when larger than the server takes, and joined again;
// the leader's small ones batched), their seals, the sequence of this side's
// frames, and its signs of life. It hands whole frames from the other side to
// the session that owns it, and its timer, once their seal is found good:
// nothing of a frame that fails is kept or acted on.
//
// Subjects, under a versioned prefix per session:
//   velcollab.v1.SESSION.leader    everything the leader sends, in one sequence
//   velcollab.v1.SESSION.observer  what observers send: hello, resynchronization
//                                  requests, answers, signs of life
// The server's permissions say who may publish and read there; the seals say
// who sent each frame: the leader's signature, which only its key makes and
// the invite's public key checks, each observer's MAC with the key it agreed
// with the leader at hello.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "vel/frame/Status.h"
#include "vel/nats/NatsClient.h"
#include "vel/service/RunLoop.h"
#include "vel/service/SessionCounters.h"
#include "vel/service/SessionFrame.h"
#include "vel/service/SessionKeys.h"
#include "vel/service/SessionRules.h"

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
  // The session's secret, from the invite. A leader given none makes one.
  SessionSecret secret;
  // An observer's: the leader's public signing key, from the invite.
  KeyBytes leaderKey{};
  // The leader's: its signing key, and its epoch, one more than at its start
  // before with that key (the host counts them). A leader given no key makes
  // one, of epoch 1.
  std::optional<SigningKey> signing;
  std::uint64_t epoch = 0;
  // An observer's agreement key: one of its own (kept to prove, once
  // restarted, that it is the same participant), else a new one; and how
  // many processes have taken part with it, this one included (0: none kept).
  std::optional<AgreementKey> identity;
  std::uint64_t incarnation = 0;
  // Signs of life go out that often, both ways.
  std::chrono::milliseconds heartbeat{200};
  // A participant silent that long is away: still taking part, and told so.
  std::chrono::milliseconds away{1000};
  // A participant silent that long, while this one is connected, has left:
  // the leader drops an observer; an observer says that the leader is silent
  // and waits for it.
  std::chrono::milliseconds silence{3000};
  // How long an observer waits for a silent leader before its session is over.
  std::chrono::milliseconds leaderWait{std::chrono::minutes(5)};
  // Requests, hellos and resynchronization requests not answered in that
  // time are sent again.
  std::chrono::milliseconds retry{1000};
  // An observer that answers a request not in that time has left, and is
  // not taken back before it says hello again.
  std::chrono::milliseconds answerLimit{10000};
  // What unfinished messages may hold, and how long a part may be awaited.
  AssemblyLimits assembly;
  // The observers that a leader takes at most, of those that have shown that
  // they follow it (answered, or told that they took its frames since their
  // welcome); and of the others (joined a moment ago, or never will) the
  // number it keeps: the one that came first makes room for the next.
  std::size_t maxObservers = 1000;
  std::size_t maxJoining = 64;
  // How often the leader agrees a key with a hello of a key it has not heard
  // lately, brings an observer in step when asked (every observer's
  // together: one observer has one at most every retry), and refuses a peer
  // of an older format (unsealed: such a peer reads no other).
  Rate hellos{50, 100};
  Rate resyncs{50, 100};
  Rate olderRefusals{10, 10};
  // A kind of frame dropped is told at once, then at most once in that time.
  std::chrono::milliseconds dropNotes{10000};

  // The timings that follow from one timeout (silence): away after a third of
  // it, asked again after a third of it (at most the default), the heartbeat
  // unchanged. Every participant of a session should take the same.
  void SetTimeout(std::chrono::milliseconds iSilence);
};

// The frames an observer holds unread at most (its connection's bound, if
// lower, else this): each costs a check of the leader's signature, some 50 µs.
inline constexpr std::size_t kObserverUnreadFrames = std::size_t{1} << 14;

// The shortest timeout that the heartbeat leaves room for.
inline constexpr std::chrono::milliseconds kShortestTimeout{1000};

// What a session did, in a line for people: events of the session (joins,
// its close), faults (departures, losses, resynchronizations, drops), or the
// progress of a wait (a participant away, reconnect attempts), which only
// someone watching needs.
enum class SessionNote { Event, Fault, Progress };
using SessionNoteListener = std::function<void(SessionNote iKind, const std::string& iLine)>;

class SessionLink {
 public:
  enum class Side { Leader, Observer };
  // What the connection went through; the link has told it in a note.
  enum class Event { Disconnected, Reconnected, SlowConsumer, PartsLost, Refused };
  // What a session answers its link, on the run loop: each side is one.
  class Listener {
   public:
    // The leader's: the key that sealed an observer's frame if it is what it
    // claims to be (its header and, for a hello, its record tell whose), or
    // none: the frame then comes from no one who may send it, or the session
    // has counted it dropped already (oTold). An observer's link checks the
    // leader's signature itself and never asks.
    virtual std::optional<FrameKey> KeyOf(const SessionFrame& iFrame, bool& oTold);
    // A whole frame of the other side whose seal is good, with its record
    // when it is a control frame; signs of life included. Its parts: how
    // many it came in, each sealed.
    virtual void OnFrame(const SessionFrame& iFrame,
                         const std::optional<ControlRecord>& iRecord) = 0;
    virtual void OnEvent(Event iEvent) = 0;
    // Every heartbeat: the session's silences and retries. iPaused: this
    // tick comes that much later than due (the process was stopped, or the
    // loop busy), zero unless it is late by more than the away time. What
    // arrived meanwhile may not have been read yet: that much of any silence
    // is nobody's fault.
    virtual void OnTick(std::chrono::milliseconds iPaused) = 0;

   protected:
    ~Listener() = default;
  };

  // How this side's frames are sealed: the seal (the leader's signature, an
  // observer's key), the epoch they carry (the leader's own, or the one an
  // observer follows), the public key that its signs of life tell (the
  // leader's), and whether they go out (an observer's only once it is
  // welcomed).
  struct Sealing {
    FrameSeal seal;
    std::uint64_t epoch = 0;
    std::string publicKey;
    bool signsOfLife = true;
  };

  // Connects and subscribes to the other side's subject. iSender names this
  // side in its frames, iClient in its records; iFirstSequence is the one
  // before this side's first frame. A side that seals from the start (the
  // leader) sends its first sign of life at once, so that a server that does
  // not let it publish says so here. iListener, the session, must outlive
  // the link. Fails with a one-line reason.
  static Expected<std::unique_ptr<SessionLink>> Open(Side iSide, DistributedSettings iSettings,
                                                     RunLoop& iRunLoop, std::string iClient,
                                                     std::string iSender,
                                                     std::uint64_t iFirstSequence,
                                                     std::optional<Sealing> iSealing,
                                                     Listener& iListener);
  SessionLink(const SessionLink&) = delete;
  SessionLink& operator=(const SessionLink&) = delete;
  ~SessionLink();

  const DistributedSettings& Settings() const { return _settings; }
  bool Connected() const { return _connected; }
  // The server this side is connected to, without user information; empty
  // while disconnected.
  std::string Server() const;
  SessionCounters& Counters() { return _counters; }
  const SessionCounters& Counters() const { return _counters; }
  void SetNoteListener(SessionNoteListener iListener) { _notes = std::move(iListener); }
  void Note(SessionNote iKind, const std::string& iLine) const;
  // Counts iCount frames dropped in iCounter and tells it (at once the first
  // time, then at most once a while for that counter, or for that kind of its).
  void Drop(long SessionCounters::*iCounter, const std::string& iLine, std::string_view iKind = {},
            long iCount = 1);
  // The server's last refusal of this connection, in a line; "" when none.
  std::string Refusal() const { return _connection->Refusal(); }
  // What the parts of unfinished messages hold now.
  std::size_t HeldBytes() const { return _assembler.HeldBytes(); }
  // What the connection holds unread now.
  InputBound Unread() const { return _connection->Unread(); }
  // What a sender that has gone had begun.
  void Forget(std::string_view iSender) { _assembler.Forget(iSender); }

  // An observer is named at its welcome.
  void SetSender(std::string iSender);
  // How this side's frames are sealed from now on. Without a sealing nothing
  // is published.
  void SetSealing(std::optional<Sealing> iSealing);
  // The next frame of this side's sequence; a failure to publish is counted
  // and told. The leader's small frames wait in a batch until the run loop's
  // task that made them is over (or the batch is full): one signature for
  // all, in their order.
  void Publish(FrameKind iKind, std::string iMessenger, std::string iPayload);
  void PublishControl(const ControlRecord& iRecord);
  // A hello, its tag made with iHelloKey over the frame that carries it.
  void PublishHello(ControlRecord iHello, const FrameKey& iHelloKey);
  // The last sequence number given to a frame of this side.
  std::uint64_t LastSequence() const { return _sequence; }
  // An observer's: the last frame of the leader that it took, which its
  // signs of life tell from now on; iNow: one goes out at once.
  void SetProgress(std::uint64_t iSequence, bool iNow = false);
  // The last frame, a record of that type with this side's client: no sign
  // of life goes out any more, and what was published has a while to leave.
  void Close(ControlType iFarewell);

 private:
  struct DropLine {
    long SessionCounters::*counter;
    std::string_view kind;
    std::optional<std::chrono::steady_clock::time_point> told;  // none before the first
    long untold = 0;
  };

  SessionLink(Side iSide, DistributedSettings iSettings, RunLoop& iRunLoop, std::string iClient,
              std::string iSender, std::uint64_t iFirstSequence, std::optional<Sealing> iSealing,
              Listener& iListener);
  Status Connect();
  std::string OwnSubject() const;
  // The next sign of life, sealed; "" without a sealing. Under the beat
  // mutex. The leader's tell the last sequence it sent, so that an observer
  // notices a frame lost while the leader is idle.
  std::string NextAlive();
  void Beat();
  void OnTick();
  void NoteReconnecting();
  void StopBeat();
  void OnData(const std::string& iData);
  // The frame's seal checked: the leader's signature, or an observer's key.
  bool Sealed(const SessionFrame& iFrame, std::string_view iData);
  void Take(SessionFrame iFrame);
  // What waits in the batch goes out.
  void FlushBatch();
  void PublishNow(const SessionFrame& iFrame);
  // The leader answers the hello of an observer of a format before frames
  // were sealed with a refusal in that format, which it reads.
  void RefuseOlderObserver(std::uint8_t iVersion, std::string_view iData);
  void OnEvent(NatsEvent iEvent);
  void CountAssembly(long iDropped, long iOverLimit);
  // What the connection dropped unread since it was last counted.
  void CountOverflow();
  // An observer's, every tick: whether what it hears on the leader's subject
  // says that its invite is not the leader's (below).
  void JudgeSignatures(std::chrono::steady_clock::time_point iNow);

  Side _side;
  DistributedSettings _settings;
  RunLoop& _runLoop;
  std::string _client;
  std::string _sender;
  std::uint64_t _sequence;
  Listener& _listener;
  FrameAssembler _assembler;
  SessionCounters _counters;
  SessionNoteListener _notes;
  std::vector<DropLine> _dropLines;  // one per kind told
  std::int64_t _overflowCounted = 0;
  RateLimit _olderRefusals;
  bool _connected = true;
  std::unique_ptr<NatsClient> _connection;
  // An observer's: the leader's key, which checks its frames.
  std::optional<VerifyKey> _leaderKey;
  // An observer's account of the frames on the leader's subject, judged at
  // each tick: a run of them that the invite's key did not sign, none good
  // nor lost unread among them, of a few frames for a while, is a leader of
  // another invite (a forger's frame alone is only dropped). Ticks wait for
  // what the loop is reading, so a backlog read at once is judged as a whole.
  struct SignatureRun {
    bool good = false;  // since the last tick
    long bad = 0;       // since the last tick
    long run = 0;       // since the run began
    std::chrono::steady_clock::time_point since;
    std::int64_t overflow = 0;
    std::optional<std::chrono::steady_clock::time_point> told;  // none before the first
  };
  SignatureRun _signatures;
  // The leader's frames not out yet, and what they add to a batch.
  std::vector<SessionFrame> _batch;
  std::size_t _batchBytes = 0;
  // Lets the batch's flush, posted to the run loop, find the link gone.
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
  RunLoop::TimerId _tick = 0;
  std::chrono::steady_clock::time_point _lastTick;
  std::chrono::steady_clock::time_point _disconnectedAt;
  std::chrono::steady_clock::time_point _reconnectNoted;

  // The signs of life go out from a thread of their own, whatever the run
  // loop is busy with; this side's seal and sender are shared with it.
  std::thread _beat;
  std::mutex _beatMutex;
  std::condition_variable _beatStop;
  bool _stopping = false;
  bool _beatNow = false;
  std::optional<Sealing> _sealing;
  std::uint64_t _beats = 0;
  std::atomic<std::uint64_t> _sent;      // the leader's last sequence that went out
  std::atomic<std::uint64_t> _progress;  // an observer's last frame of the leader taken
};

}  // namespace vel
