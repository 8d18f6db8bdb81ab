// The rules by which the session service keeps observers in step with the
// leader, whatever carries its frames: the leader's numbered sequence and its
// epochs, stale frames and gaps, the resynchronization that brings an
// observer back, blocks of frames for one observer only, and the answers to
// the leader's requests. Pure: no connection, no clock, no participant.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vel/service/SessionFrame.h"

namespace vel {

// How often something may happen: so many a second, so many at once.
struct Rate {
  double perSecond = 1;
  double burst = 1;
};

// A rate's bucket of tokens, on the clock times that the caller gives.
class RateLimit {
 public:
  using Clock = std::chrono::steady_clock;
  explicit RateLimit(Rate iRate) : _rate(iRate), _tokens(iRate.burst) {}
  // Whether one more may happen at iNow, and if so it is counted.
  bool Take(Clock::time_point iNow);

 private:
  Rate _rate;
  double _tokens;
  std::optional<Clock::time_point> _last;  // none before the first
};

// The first sequence number of an observer process's frames, never taken
// from a clock: past every frame of the processes before it with its key,
// which iIncarnation counts (from 1), so that one that starts again under its
// name numbers on from where the one before stopped; without a key kept (0),
// a random one, far from any other.
std::uint64_t FirstObserverSequence(std::uint64_t iIncarnation);

// Why an observer asks to be brought in step when its person follows the
// leader again: its choice, not a fault of the session.
inline constexpr std::string_view kFollowAgainReason = "its person follows the leader again";

// What an observer makes of each frame it receives from the leader.
class ObserverSequence {
 public:
  enum class Verdict {
    NewLeader,     // a later epoch: the co-review of the leader before is over; take part anew
    EarlierEpoch,  // a frame of a leader before the one followed: refused
    Alive,       // a sign of life, unsequenced, its beat later than the last one, of a leader whose
                 // every frame was seen
    Closed,      // the leader has closed the session
    Unwelcomed,  // before this observer's welcome: only its welcome or refusal counts
    Resynced,    // the state to come back in step from, answering this observer's request
    Waiting,     // dropped while the resynchronization is awaited
    Stale,       // a sequence (or a beat) already seen
    Gap,         // a jump in the sequence, or a sign of life past the last frame seen:
                 // ask for a resynchronization
    Skipped,     // the bounds of a block for one observer, or inside another's
    Apply,       // a message (no record) or a control record to apply
  };

  // A frame whose seal was found good. iRecord: the control record of a
  // control frame, null for a message. iSelf: this observer's name. A close,
  // like any record, counts only in its place in the sequence. A sign of
  // life tells in its token the last sequence the leader sent.
  Verdict Take(std::uint64_t iEpoch, std::uint64_t iSequence, const ControlRecord* iRecord,
               std::string_view iSelf);

  // The leader's welcome came with this epoch and sequence: what follows it
  // counts. A welcome again (this observer said hello again) sets the
  // sequence anew, as a resynchronization does.
  void Welcome(std::uint64_t iEpoch, std::uint64_t iSequence);
  // Whether a welcome of that epoch and sequence comes again in its place:
  // the same leader, later than anything taken (not a copy).
  bool WelcomesAgain(std::uint64_t iEpoch, std::uint64_t iSequence) const {
    return _welcomed && iEpoch == _epoch && iSequence > _last;
  }
  // Nothing more applies until the resynchronization that answers the
  // request of token iToken (one never used before); true when this observer
  // was in step until now, and must ask for one.
  bool NeedResync(std::uint64_t iToken);
  // The same, for an observer that asks later (its connection is down); an
  // observer already waiting keeps the token it asked with.
  void HoldForResync(std::uint64_t iToken) {
    if (_welcomed && !_resyncing) {
      _resyncing = true;
      _resyncToken = iToken;
    }
  }
  // The token of the request that the resynchronization awaited answers.
  std::uint64_t ResyncToken() const { return _resyncToken; }
  // The last sequence number of the leader's that this observer took.
  std::uint64_t Last() const { return _last; }
  // Taking part anew in a later epoch: not welcomed, nothing seen; the
  // epochs before it stay refused.
  void Reset(std::uint64_t iEpoch) {
    *this = ObserverSequence();
    _epoch = iEpoch;
  }

  bool Welcomed() const { return _welcomed; }
  bool Resyncing() const { return _resyncing; }
  // The epoch followed (or, before the welcome, the latest seen); 0: none yet.
  std::uint64_t Epoch() const { return _epoch; }

 private:
  bool _welcomed = false;
  bool _resyncing = false;
  bool _skipping = false;
  std::uint64_t _epoch = 0;
  std::uint64_t _last = 0;
  std::uint64_t _beat = 0;
  std::uint64_t _resyncToken = 0;
};

// The leader's request of the moment: who still owes an answer, and the
// answers given.
class RequestBook {
 public:
  RequestBook(std::uint64_t iToken, std::vector<std::string> iWaiting)
      : _token(iToken), _waiting(std::move(iWaiting)) {}

  std::uint64_t Token() const { return _token; }
  const std::vector<std::string>& Waiting() const { return _waiting; }
  bool IsWaitingFor(std::string_view iName) const;
  // An answer counts once, from an observer asked, to this request.
  bool Answer(std::string_view iFrom, std::uint64_t iToken, std::string iText);
  // An observer that left owes nothing any more.
  void Drop(std::string_view iName);
  bool Done() const { return _waiting.empty(); }
  std::map<std::string, std::string> TakeAnswers() { return std::move(_answers); }

 private:
  std::uint64_t _token;
  std::vector<std::string> _waiting;
  std::map<std::string, std::string> _answers;
};

// An observer answers each request once, and gives the same answer when the
// request comes again; a request older than the last one answered gets none.
class AnswerMemo {
 public:
  enum class Reply { None, Again, Fresh };
  // Fresh: work the answer out and Remember it.
  Reply For(std::uint64_t iToken);
  void Remember(std::string iAnswer) { _answer = std::move(iAnswer); }
  const std::string& Answer() const { return _answer; }
  void Reset() { *this = AnswerMemo(); }

 private:
  std::uint64_t _answered = 0;
  std::string _answer;
};

// How an observer takes part, as the leader sees it.
enum class Standing : std::uint8_t {
  Connected,   // heard lately, in step as far as the session knows
  CatchingUp,  // brought in step, and not yet shown to have applied it
  Away,        // silent for a while: still counted, perhaps paused or slow
  Left,        // gone: said bye, or silent past the timeout
};
// "connected", "catching up", "away", "left".
std::string_view StandingName(Standing iStanding);

// Who takes part, as the leader tells the observers.
struct RosterEntry {
  std::string name;
  Standing standing = Standing::Connected;
  friend bool operator==(const RosterEntry&, const RosterEntry&) = default;
};
// The text of a roster record: "NAME STANDING" a line.
std::string EncodeRoster(const std::vector<RosterEntry>& iRoster);
// The entries of that text; a line that does not decode is left out.
std::vector<RosterEntry> DecodeRoster(std::string_view iText);

// The name of an observer that comes without one: observer<N>, N one past the
// highest number among the names given so far.
std::string NextObserverName(const std::vector<std::string>& iNames);

}  // namespace vel
