// One participant's end of a session between processes, through one NATS
// server or cluster: the connection, the frames that carry every message
// (split into parts when larger than the server takes, and joined again),
// the sequence of this side's frames, and its signs of life. It hands whole
// frames from the other side to the session that owns it, and its timer.
//
// Subjects, under a versioned prefix per session:
//   velcollab.v1.SESSION.leader    everything the leader sends, in one sequence
//   velcollab.v1.SESSION.observer  what observers send: hello, resynchronization
//                                  requests, answers, signs of life
// Which connection may publish on the leader's subject is the server's
// business (its permissions): that is what proves the sender.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "vel/run/NatsClient.h"
#include "vel/run/RunLoop.h"
#include "vel/run/SessionFrame.h"
#include "vel/run/SessionRules.h"
#include "vel/run/Status.h"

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
  // An observer that answers no request in that time has left.
  std::chrono::milliseconds answerLimit{120000};

  // The timings that follow from one timeout (silence): away after a third of
  // it, asked again after a third of it (at most the default), the heartbeat
  // unchanged. Every participant of a session should take the same.
  void SetTimeout(std::chrono::milliseconds iSilence);
};

// The shortest timeout that the heartbeat leaves room for.
inline constexpr std::chrono::milliseconds kShortestTimeout{1000};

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

// What a session did, in a line for people: events of the session (joins,
// its close), faults (departures, losses, resynchronizations), or the
// progress of a wait (a participant away, reconnect attempts), which only
// someone watching needs.
enum class SessionNote { Event, Fault, Progress };
using SessionNoteListener = std::function<void(SessionNote iKind, const std::string& iLine)>;

class SessionLink {
 public:
  enum class Side { Leader, Observer };
  // What the connection went through; the link has told it in a note.
  enum class Event { Disconnected, Reconnected, SlowConsumer, PartsLost };
  struct Handlers {
    // A whole frame of the other side, with its record when it is a control
    // frame; signs of life included.
    std::function<void(const SessionFrame& iFrame, const std::optional<ControlRecord>& iRecord)>
        frame;
    std::function<void(Event iEvent)> event;
    // Every heartbeat, on the run loop: the session's silences and retries.
    // iPaused: this tick comes that much later than due (the process was
    // stopped, or the loop busy), zero unless it is late by more than the
    // away time. What arrived meanwhile may not have been read yet: that
    // much of any silence is nobody's fault.
    std::function<void(std::chrono::milliseconds iPaused)> tick;
  };

  // Connects, subscribes to the other side's subject and sends signs of life
  // from then on. iSender names this side in its frames, iClient in its signs
  // of life; iFirstSequence is the one before this side's first frame.
  // Fails with a one-line reason.
  static Expected<std::unique_ptr<SessionLink>> Open(Side iSide, DistributedSettings iSettings,
                                                     RunLoop& iRunLoop, std::string iClient,
                                                     std::string iSender,
                                                     std::uint64_t iFirstSequence,
                                                     Handlers iHandlers);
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

  // An observer is named at its welcome; its signs of life tell the epoch of
  // the leader it follows (0 before). The leader's tell the last sequence it
  // sent, so that an observer notices a frame lost while the leader is idle.
  void SetSender(std::string iSender, std::uint64_t iEpoch = 0);
  // The next frame of this side's sequence; a failure to publish is counted
  // and told.
  void Publish(FrameKind iKind, std::string iMessenger, std::string iPayload);
  void PublishControl(const ControlRecord& iRecord);
  // The last frame, a record of that type with this side's client: no sign
  // of life goes out any more, and what was published has a while to leave.
  void Close(ControlType iFarewell);

 private:
  SessionLink(Side iSide, DistributedSettings iSettings, RunLoop& iRunLoop, std::string iClient,
              std::string iSender, std::uint64_t iFirstSequence, Handlers iHandlers);
  Status Connect();
  std::string OwnSubject() const;
  // The sign of life as it goes out now; under _beatMutex.
  const std::string& AliveBytes();
  void Beat();
  void OnTick();
  void NoteReconnecting();
  void StopBeat();
  void OnData(const std::string& iData);
  // Bytes of a peer of another format version: told once per version, and an
  // observer's hello refused in a frame of its own version.
  void OtherVersion(std::uint8_t iVersion, const std::string& iData);
  void OnEvent(NatsEvent iEvent);

  Side _side;
  DistributedSettings _settings;
  RunLoop& _runLoop;
  std::string _client;
  std::string _sender;
  std::uint64_t _sequence;
  Handlers _handlers;
  FrameAssembler _assembler;
  SessionCounters _counters;
  SessionNoteListener _notes;
  std::set<std::uint8_t> _toldVersions;
  bool _connected = true;
  std::unique_ptr<NatsClient> _connection;
  RunLoop::TimerId _tick = 0;
  std::chrono::steady_clock::time_point _lastTick;
  std::chrono::steady_clock::time_point _disconnectedAt;
  std::chrono::steady_clock::time_point _reconnectNoted;

  // The signs of life go out from a thread of their own, whatever the run
  // loop is busy with.
  std::thread _beat;
  std::mutex _beatMutex;
  std::condition_variable _beatStop;
  bool _stopping = false;
  std::string _aliveSender;
  std::uint64_t _aliveToken = 0;                    // an observer's
  std::atomic<std::uint64_t> _sent;                 // the leader's last sequence that went out
  std::uint64_t _aliveEncoded = ~std::uint64_t{0};  // the token _aliveBytes holds
  std::string _aliveBytes;
};

}  // namespace vel
