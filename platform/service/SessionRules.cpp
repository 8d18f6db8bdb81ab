#include "vel/service/SessionRules.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <random>

namespace vel {

namespace {

// Room for the frames of one process: far more than it sends.
constexpr int kSequenceBits = 40;

}  // namespace

bool RateLimit::Take(Clock::time_point iNow) {
  if (_last && iNow > *_last)
    _tokens =
        std::min(_rate.burst,
                 _tokens + _rate.perSecond * std::chrono::duration<double>(iNow - *_last).count());
  if (!_last || iNow > *_last) _last = iNow;
  if (_tokens < 1) return false;
  _tokens -= 1;
  return true;
}

std::uint64_t FirstObserverSequence(std::uint64_t iIncarnation) {
  if (iIncarnation > 0) return iIncarnation << kSequenceBits;
  std::random_device device;
  std::uniform_int_distribution<std::uint64_t> draw(std::uint64_t{1} << kSequenceBits,
                                                    std::uint64_t{1} << 62);
  return draw(device);
}

ObserverSequence::Verdict ObserverSequence::Take(std::uint64_t iEpoch, std::uint64_t iSequence,
                                                 const ControlRecord* iRecord,
                                                 std::string_view iSelf) {
  if (iEpoch < _epoch) return Verdict::EarlierEpoch;
  if (_welcomed && iEpoch > _epoch) return Verdict::NewLeader;
  if (iRecord && iRecord->type == ControlType::Alive) {
    // A beat seen before is a copy of it.
    if (iEpoch == _epoch && iRecord->beat <= _beat) return Verdict::Stale;
    _epoch = iEpoch;
    _beat = iRecord->beat;
    // The leader sent a frame that never came: lost while the leader is idle,
    // it would go unnoticed until the next one.
    if (_welcomed && !_resyncing && iRecord->token > _last) {
      _last = iRecord->token;
      return Verdict::Gap;
    }
    return Verdict::Alive;
  }
  if (!_welcomed) return Verdict::Unwelcomed;
  // The state to come back in step from answers this very request: a copy
  // of an older one does not. It sets the sequence anew, whatever came
  // between (a frame from ahead included).
  if (_resyncing && iRecord && iRecord->type == ControlType::Resync && iRecord->to == iSelf &&
      iRecord->token == _resyncToken) {
    _last = iSequence;
    _resyncing = false;
    _skipping = false;
    return Verdict::Resynced;
  }
  if (iSequence <= _last) return Verdict::Stale;
  if (iRecord && iRecord->type == ControlType::Close) {
    _last = iSequence;
    return Verdict::Closed;
  }
  if (_resyncing) {
    _last = iSequence;
    return Verdict::Waiting;
  }
  if (iSequence != _last + 1) {
    _last = iSequence;
    return Verdict::Gap;
  }
  _last = iSequence;
  if (iRecord && iRecord->type == ControlType::All) {
    _skipping = false;
    return Verdict::Skipped;
  }
  if (_skipping) return Verdict::Skipped;
  if (iRecord && iRecord->type == ControlType::Only) {
    _skipping = iRecord->to != iSelf;
    return Verdict::Skipped;
  }
  return Verdict::Apply;
}

void ObserverSequence::Welcome(std::uint64_t iEpoch, std::uint64_t iSequence) {
  if (iEpoch != _epoch) _beat = 0;
  _welcomed = true;
  _resyncing = false;
  _skipping = false;
  _epoch = iEpoch;
  _last = iSequence;
}

bool ObserverSequence::NeedResync(std::uint64_t iToken) {
  if (!_welcomed || _resyncing) return false;
  HoldForResync(iToken);
  return true;
}

bool RequestBook::IsWaitingFor(std::string_view iName) const {
  return std::find(_waiting.begin(), _waiting.end(), iName) != _waiting.end();
}

bool RequestBook::Answer(std::string_view iFrom, std::uint64_t iToken, std::string iText) {
  if (iToken != _token || !IsWaitingFor(iFrom)) return false;
  std::erase(_waiting, iFrom);
  _answers[std::string(iFrom)] = std::move(iText);
  return true;
}

void RequestBook::Drop(std::string_view iName) {
  std::erase(_waiting, iName);
}

AnswerMemo::Reply AnswerMemo::For(std::uint64_t iToken) {
  if (iToken < _answered) return Reply::None;
  if (iToken == _answered) return Reply::Again;
  _answered = iToken;
  _answer.clear();
  return Reply::Fresh;
}

namespace {

constexpr std::string_view kStandingNames[] = {"connected", "catching up", "away", "left"};

}  // namespace

std::string_view StandingName(Standing iStanding) {
  return kStandingNames[static_cast<std::size_t>(iStanding)];
}

std::string EncodeRoster(const std::vector<RosterEntry>& iRoster) {
  std::string text;
  for (const RosterEntry& entry : iRoster)
    text.append(entry.name).append(" ").append(StandingName(entry.standing)).append("\n");
  return text;
}

std::vector<RosterEntry> DecodeRoster(std::string_view iText) {
  std::vector<RosterEntry> roster;
  while (!iText.empty()) {
    const std::size_t end = std::min(iText.find('\n'), iText.size());
    const std::string_view line = iText.substr(0, end);
    iText.remove_prefix(std::min(end + 1, iText.size()));
    const std::size_t space = line.find(' ');
    if (space == 0 || space == std::string_view::npos) continue;
    const std::string_view name = line.substr(0, space);
    const std::string_view standing = line.substr(space + 1);
    for (std::size_t i = 0; i < std::size(kStandingNames); ++i)
      if (standing == kStandingNames[i])
        roster.push_back({std::string(name), static_cast<Standing>(i)});
  }
  return roster;
}

std::string NextObserverName(const std::vector<std::string>& iNames) {
  constexpr std::string_view kPrefix = "observer";
  int highest = 0;
  for (const std::string& name : iNames) {
    if (name.rfind(kPrefix, 0) != 0) continue;
    const std::string digits = name.substr(kPrefix.size());
    if (!digits.empty() && digits.size() < 9 &&
        std::all_of(digits.begin(), digits.end(),
                    [](char iChar) { return std::isdigit(static_cast<unsigned char>(iChar)); }))
      highest = std::max(highest, std::stoi(digits));
  }
  return std::string(kPrefix) + std::to_string(highest + 1);
}

}  // namespace vel
