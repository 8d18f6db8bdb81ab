#include "vel/nats/SessionLink.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "vel/frame/ShortText.h"

namespace vel {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kPrefix = "velcollab.v1.";
constexpr std::size_t kMaxId = 64;
// What a batch of the leader's frames holds at most: one signature covers
// hundreds of small frames, and none waits behind megabytes of others.
constexpr std::size_t kBatchBytes = std::size_t{64} << 10;
// Frames on the leader's subject that the invite's key did not sign, in a
// run, before an observer says that its invite is not the leader's; and how
// often it says so again while the run goes on.
constexpr long kMismatchFrames = 5;
constexpr auto kMismatchNotes = 1min;
// A name from a frame not yet found good, fit for a person's terminal: its
// bytes outside printable ASCII shown as '?'.
std::string Printable(std::string_view iText) {
  std::string shown(iText);
  for (char& c : shown)
    if (c < 0x20 || c > 0x7e) c = '?';
  return Quoted(shown);
}

std::string NameProblem(std::string_view iWhat, std::string_view iId) {
  if (iId.empty()) return std::string(iWhat) + " is empty";
  if (iId.size() > kMaxId)
    return std::string(iWhat) + " is longer than " + std::to_string(kMaxId) + " characters";
  for (char c : iId) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_';
    if (!plain)
      return std::string(iWhat) +
             " may hold only letters, digits, '-' and '_' (NATS gives '.', '*', '>' and white "
             "space a meaning)";
  }
  return "";
}

}  // namespace

void DistributedSettings::SetTimeout(std::chrono::milliseconds iSilence) {
  silence = iSilence;
  away = std::max(iSilence / 3, heartbeat * 3);
  retry = std::min(DistributedSettings().retry, iSilence / 3);
}

std::string SessionIdProblem(std::string_view iId) {
  return NameProblem("a session id", iId);
}

std::string ParticipantNameProblem(std::string_view iName) {
  std::string problem = NameProblem("a participant name", iName);
  if (problem.empty() && iName == kLeaderName) problem = "'leader' names the leader only";
  return problem;
}

std::string LeaderSubject(std::string_view iSession) {
  return std::string(kPrefix) + std::string(iSession) + ".leader";
}

std::string ObserverSubject(std::string_view iSession) {
  return std::string(kPrefix) + std::string(iSession) + ".observer";
}

std::optional<FrameKey> SessionLink::Listener::KeyOf(const SessionFrame&, bool&) {
  return std::nullopt;
}

Expected<std::unique_ptr<SessionLink>> SessionLink::Open(Side iSide, DistributedSettings iSettings,
                                                         RunLoop& iRunLoop, std::string iClient,
                                                         std::string iSender,
                                                         std::uint64_t iFirstSequence,
                                                         std::optional<Sealing> iSealing,
                                                         Listener& iListener) {
  std::unique_ptr<SessionLink> link(
      new SessionLink(iSide, std::move(iSettings), iRunLoop, std::move(iClient), std::move(iSender),
                      iFirstSequence, std::move(iSealing), iListener));
  if (Status connected = link->Connect(); !connected) return connected;
  return link;
}

SessionLink::SessionLink(Side iSide, DistributedSettings iSettings, RunLoop& iRunLoop,
                         std::string iClient, std::string iSender, std::uint64_t iFirstSequence,
                         std::optional<Sealing> iSealing, Listener& iListener)
    : _side(iSide),
      _settings(std::move(iSettings)),
      _runLoop(iRunLoop),
      _client(std::move(iClient)),
      _sender(std::move(iSender)),
      _sequence(iFirstSequence),
      _listener(iListener),
      _assembler(_settings.assembly),
      _olderRefusals(_settings.olderRefusals),
      _sealing(std::move(iSealing)),
      _sent(iFirstSequence),
      _progress(0) {}

Status SessionLink::Connect() {
  if (_side == Side::Observer) {
    Expected<VerifyKey> leaderKey = VerifyKey::FromPublic(_settings.leaderKey);
    if (!leaderKey)
      return Status::BadInput("the invite's leader key: " + leaderKey.GetStatus().Why());
    _leaderKey = *leaderKey;
    // What comes on the leader's subject has its signature checked before it
    // is read, a forger's too: an observer holds no more unread than it
    // checks in a second or so, and follows again that soon after a flood.
    _settings.nats.input.messages = std::min(_settings.nats.input.messages, kObserverUnreadFrames);
  }
  Expected<std::unique_ptr<NatsClient>> connection = NatsClient::Connect(_settings.nats, _runLoop);
  if (!connection) return connection.GetStatus();
  _connection = std::move(*connection);
  _connection->SetEventHandler([this](NatsEvent iEvent) { OnEvent(iEvent); });
  const std::string subject =
      _side == Side::Leader ? ObserverSubject(_settings.session) : LeaderSubject(_settings.session);
  if (Status subscribed = _connection->Subscribe(
          subject, [this](const std::string&, const std::string& iData) { OnData(iData); });
      !subscribed)
    return subscribed;
  // A side that the server would not let publish learns it here, before
  // anyone waits for it: the refusal comes back before the flush's answer.
  if (std::string alive =
          [this] {
            std::lock_guard lock(_beatMutex);
            return NextAlive();
          }();
      !alive.empty())
    if (Status published = _connection->Publish(OwnSubject(), alive); !published) return published;
  if (Status flushed = _connection->Flush(5s); !flushed) return flushed;
  _lastTick = std::chrono::steady_clock::now();
  _tick = _runLoop.Every(_settings.heartbeat, [this] { OnTick(); });
  _beat = std::thread([this] { Beat(); });
  return Status();
}

SessionLink::~SessionLink() {
  StopBeat();
  _runLoop.Cancel(_tick);
}

void SessionLink::Note(SessionNote iKind, const std::string& iLine) const {
  if (_notes) _notes(iKind, iLine);
}

void SessionLink::Drop(long SessionCounters::*iCounter, const std::string& iLine,
                       std::string_view iKind, long iCount) {
  _counters.*iCounter += iCount;
  auto found = std::find_if(_dropLines.begin(), _dropLines.end(), [&](const DropLine& iTold) {
    return iTold.counter == iCounter && iTold.kind == iKind;
  });
  if (found == _dropLines.end())
    found = _dropLines.insert(found, DropLine{iCounter, iKind, std::nullopt, 0});
  DropLine& line = *found;
  const auto now = std::chrono::steady_clock::now();
  if (line.told && now - *line.told < _settings.dropNotes) {
    line.untold += iCount;
    return;
  }
  std::string text = iLine + " (" + std::to_string(_counters.*iCounter) + " so far";
  if (line.untold > 0) text += ", " + std::to_string(line.untold) + " not told";
  Note(SessionNote::Fault, text + ")");
  line.told = now;
  line.untold = 0;
}

std::string SessionLink::OwnSubject() const {
  return _side == Side::Leader ? LeaderSubject(_settings.session)
                               : ObserverSubject(_settings.session);
}

std::string SessionLink::Server() const {
  return _connected ? _connection->ConnectedUrl() : std::string();
}

void SessionLink::SetSender(std::string iSender) {
  std::lock_guard lock(_beatMutex);
  _sender = std::move(iSender);
}

void SessionLink::SetSealing(std::optional<Sealing> iSealing) {
  std::lock_guard lock(_beatMutex);
  _sealing = std::move(iSealing);
}

std::string SessionLink::NextAlive() {
  if (!_sealing || !_sealing->signsOfLife) return "";
  ControlRecord alive;
  alive.type = ControlType::Alive;
  alive.client = _client;
  alive.beat = ++_beats;
  alive.token = _side == Side::Leader ? _sent.load() : _progress.load();
  alive.key = _sealing->publicKey;
  SessionFrame frame;
  frame.kind = FrameKind::Control;
  frame.coReview = _settings.session;
  frame.sender = _sender;
  frame.epoch = _sealing->epoch;
  frame.payload = EncodeControl(alive);
  return EncodeFrame(frame, _sealing->seal);
}

void SessionLink::SetProgress(std::uint64_t iSequence, bool iNow) {
  _progress.store(iSequence);
  if (!iNow) return;
  {
    std::lock_guard lock(_beatMutex);
    _beatNow = true;
  }
  _beatStop.notify_all();
}

void SessionLink::Beat() {
  std::unique_lock lock(_beatMutex);
  for (;;) {
    _beatStop.wait_for(lock, _settings.heartbeat, [this] { return _stopping || _beatNow; });
    if (_stopping) return;
    _beatNow = false;
    const std::string alive = NextAlive();
    // A sign of life that does not go out is the very silence that the other
    // side judges by: nothing more to do about it here.
    if (!alive.empty()) static_cast<void>(_connection->Publish(OwnSubject(), alive));
  }
}

void SessionLink::OnTick() {
  const auto now = std::chrono::steady_clock::now();
  const auto late =
      std::chrono::duration_cast<std::chrono::milliseconds>(now - _lastTick) - _settings.heartbeat;
  const auto paused = late > _settings.away ? late : std::chrono::milliseconds::zero();
  _lastTick = now;
  if (!_connected) NoteReconnecting();
  const long overLimit = _assembler.OverLimit();
  _assembler.Expire();
  CountAssembly(0, _assembler.OverLimit() - overLimit);
  CountOverflow();
  if (_side == Side::Observer && _connected) JudgeSignatures(now);
  _listener.OnTick(paused);
}

void SessionLink::JudgeSignatures(std::chrono::steady_clock::time_point iNow) {
  // A good frame, or frames lost unread that may have been good, ends the run.
  if (_signatures.good || _signatures.overflow != _overflowCounted)
    _signatures.run = _signatures.bad = 0;
  _signatures.good = false;
  _signatures.overflow = _overflowCounted;
  if (_signatures.bad == 0) return;
  if (_signatures.run == 0) _signatures.since = iNow;
  _signatures.run += std::exchange(_signatures.bad, 0);
  if (_signatures.run < kMismatchFrames || iNow - _signatures.since < _settings.away) return;
  if (_signatures.told && iNow - *_signatures.told < kMismatchNotes) return;
  _signatures.told = iNow;
  Note(SessionNote::Fault,
       "the invite does not match what is heard on session " + _settings.session +
           ": its leader's frames are signed with another key (the leader may have started "
           "with a new invite: ask the leader for the current one)");
}

void SessionLink::NoteReconnecting() {
  constexpr auto kEvery = 2s;
  const auto now = std::chrono::steady_clock::now();
  if (now - _reconnectNoted < kEvery) return;
  _reconnectNoted = now;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - _disconnectedAt);
  const int attempts = _connection->ReconnectAttempts();
  Note(SessionNote::Progress,
       "reconnecting to the NATS server at " + PrintableUrl(_settings.nats.url) + " (" +
           std::to_string(seconds.count()) + " s" +
           (attempts > 0 ? ", attempt " + std::to_string(attempts) : std::string()) + ")");
}

void SessionLink::StopBeat() {
  {
    std::lock_guard lock(_beatMutex);
    _stopping = true;
  }
  _beatStop.notify_all();
  if (_beat.joinable()) _beat.join();
}

void SessionLink::Publish(FrameKind iKind, std::string iMessenger, std::string iPayload) {
  SessionFrame frame;
  std::size_t sealBytes = 0;
  {
    std::lock_guard lock(_beatMutex);
    if (!_sealing) return;
    frame.sender = _sender;
    frame.epoch = _sealing->epoch;
    sealBytes = _sealing->seal.Bytes();
  }
  frame.kind = iKind;
  frame.coReview = _settings.session;
  frame.sequence = ++_sequence;
  frame.messenger = std::move(iMessenger);
  frame.payload = std::move(iPayload);
  // A batch is the overhead of one frame and its entries.
  const std::size_t room =
      std::min(kBatchBytes, _connection->MaxPayload() - std::min(_connection->MaxPayload(),
                                                                 FrameOverhead(frame, sealBytes)));
  const std::size_t bytes = BatchEntryBytes(frame);
  if (_side != Side::Leader || bytes > room) {
    FlushBatch();
    return PublishNow(frame);
  }
  if (_batchBytes + bytes > room) FlushBatch();
  if (_batch.empty())
    _runLoop.Post([this, alive = std::weak_ptr<bool>(_alive)] {
      if (alive.lock()) FlushBatch();
    });
  _batchBytes += bytes;
  _batch.push_back(std::move(frame));
}

void SessionLink::FlushBatch() {
  if (_batch.empty()) return;
  if (_batch.size() == 1) {
    PublishNow(_batch.front());
  } else {
    SessionFrame batch;
    batch.kind = FrameKind::Batch;
    batch.coReview = _settings.session;
    batch.sender = _batch.front().sender;
    batch.epoch = _batch.front().epoch;
    batch.sequence = _batch.front().sequence;
    batch.payload.reserve(_batchBytes);
    for (const SessionFrame& entry : _batch) AppendToBatch(batch.payload, entry);
    PublishNow(batch);
    _sent.store(_batch.back().sequence);
  }
  _batch.clear();
  _batchBytes = 0;
}

void SessionLink::PublishNow(const SessionFrame& iFrame) {
  std::optional<FrameSeal> seal;
  {
    std::lock_guard lock(_beatMutex);
    if (!_sealing) return;
    seal = _sealing->seal;
  }
  for (const std::string& bytes : SplitIntoFrames(iFrame, _connection->MaxPayload(), *seal)) {
    ++_counters.framesSent;
    if (Status published = _connection->Publish(OwnSubject(), bytes); !published) {
      ++_counters.publishFailures;
      Note(SessionNote::Fault, published.Why());
    }
  }
  // Told by the signs of life from now on, whether or not it went out: an
  // observer that did not get it asks to be brought in step.
  _sent.store(iFrame.sequence);
}

void SessionLink::PublishControl(const ControlRecord& iRecord) {
  Publish(FrameKind::Control, "", EncodeControl(iRecord));
}

void SessionLink::PublishHello(ControlRecord iHello, const FrameKey& iHelloKey) {
  SessionFrame frame;
  {
    std::lock_guard lock(_beatMutex);
    if (!_sealing) return;
    frame.sender = _sender;
    frame.epoch = _sealing->epoch;
  }
  frame.kind = FrameKind::Control;
  frame.coReview = _settings.session;
  frame.sequence = _sequence + 1;
  iHello.text = HelloTag(iHelloKey, frame, iHello);
  PublishControl(iHello);
}

void SessionLink::Close(ControlType iFarewell) {
  StopBeat();
  ControlRecord farewell;
  farewell.type = iFarewell;
  farewell.client = _client;
  PublishControl(farewell);
  FlushBatch();
  // The session is over whether or not the farewell arrives: the other side
  // then ends on the silence.
  static_cast<void>(_connection->Flush(2s));
}

void SessionLink::OnEvent(NatsEvent iEvent) {
  switch (iEvent) {
    case NatsEvent::Disconnected:
      _connected = false;
      // What was missed meanwhile may have been good.
      _signatures.run = _signatures.bad = 0;
      _disconnectedAt = _reconnectNoted = std::chrono::steady_clock::now();
      Note(SessionNote::Fault, "disconnected from the NATS server, reconnecting");
      _listener.OnEvent(Event::Disconnected);
      break;
    case NatsEvent::Reconnected:
      _connected = true;
      Note(SessionNote::Event, "reconnected to the NATS server at " + Server());
      _listener.OnEvent(Event::Reconnected);
      break;
    case NatsEvent::SlowConsumer:
      CountOverflow();
      _listener.OnEvent(Event::SlowConsumer);
      break;
    case NatsEvent::NotPermitted:
      Note(SessionNote::Fault, _connection->Refusal());
      _listener.OnEvent(Event::Refused);
      break;
    case NatsEvent::Error:
      break;
  }
}

void SessionLink::CountAssembly(long iDropped, long iOverLimit) {
  for (long i = 0; i < iDropped; ++i)
    Drop(&SessionCounters::brokenParts, "dropped the parts of a message that could not be joined");
  for (long i = 0; i < iOverLimit; ++i)
    Drop(&SessionCounters::overLimit,
         "dropped an unfinished message: beyond what unfinished messages may hold, or its next "
         "part overdue");
  if (iDropped > 0 || iOverLimit > 0) _listener.OnEvent(Event::PartsLost);
}

void SessionLink::CountOverflow() {
  const std::int64_t overflow = _connection->Overflow();
  if (overflow <= _overflowCounted) return;
  const InputBound& bound = _settings.nats.input;
  Drop(&SessionCounters::overflow,
       "dropped frames unread: more came than this participant holds unread (" +
           std::to_string(bound.messages) + " frames, " + std::to_string(bound.bytes >> 20) +
           " MiB), from a flood or while it was busy",
       {}, static_cast<long>(overflow - _overflowCounted));
  _overflowCounted = overflow;
}

void SessionLink::OnData(const std::string& iData) {
  if (const std::optional<std::uint8_t> format = FrameFormatVersion(iData);
      format && *format != SessionFrame::kFormatVersion) {
    Drop(&SessionCounters::malformed,
         "dropped a frame of session frame format " + std::to_string(*format) +
             ": its sender runs another version of coreview (this one speaks " +
             std::to_string(SessionFrame::kFormatVersion) +
             ") and cannot take part until both run the same",
         "format");
    RefuseOlderObserver(*format, iData);
    return;
  }
  Expected<SessionFrame> frame = DecodeFrame(iData);
  if (!frame) {
    Drop(&SessionCounters::malformed,
         "dropped a frame that does not decode: " + frame.GetStatus().Why());
    return;
  }
  if (frame->coReview != _settings.session ||
      (_side == Side::Observer) != (frame->sender == kLeaderName)) {
    Drop(&SessionCounters::foreign, "dropped a frame from no participant of this session (sender " +
                                        Quoted(frame->sender) + ")");
    return;
  }
  if (!Sealed(*frame, iData)) return;
  // Signs of life come from another thread, between the parts of a message.
  if (frame->kind == FrameKind::Control && frame->sequence == 0) {
    Expected<ControlRecord> alive = DecodeControl(frame->payload);
    if (!alive || alive->type != ControlType::Alive || frame->parts != 1) {
      Drop(&SessionCounters::malformed, "dropped a sign of life that does not decode");
      return;
    }
    _listener.OnFrame(*frame, std::move(*alive));
    return;
  }
  if (frame->kind != FrameKind::Batch) return Take(std::move(*frame));
  Expected<std::vector<SessionFrame>> entries =
      _side == Side::Observer ? Unbatch(*frame)
                              : Expected<std::vector<SessionFrame>>(
                                    Status::BadInput("only the leader batches its frames"));
  if (!entries) {
    Drop(&SessionCounters::malformed,
         "dropped a batch that does not decode: " + entries.GetStatus().Why());
    return;
  }
  for (SessionFrame& entry : *entries) Take(std::move(entry));
}

bool SessionLink::Sealed(const SessionFrame& iFrame, std::string_view iData) {
  if (_side == Side::Observer) {
    if (FrameSigned(iData, *_leaderKey)) {
      _signatures.good = true;
      return true;
    }
    ++_signatures.bad;
  } else {
    bool told = false;
    const std::optional<FrameKey> key = _listener.KeyOf(iFrame, told);
    if (!key) {
      if (!told)
        Drop(&SessionCounters::foreign,
             "dropped a frame from no participant of this session (sender " +
                 Quoted(iFrame.sender) + ")");
      return false;
    }
    if (FrameAuthentic(iData, *key)) return true;
  }
  Drop(&SessionCounters::forged, "dropped a frame whose seal is not that of its sender " +
                                     Printable(iFrame.sender) + ": forged or damaged");
  return false;
}

void SessionLink::Take(SessionFrame iFrame) {
  const bool inParts = iFrame.parts > 1;
  const long dropped = _assembler.Dropped();
  const long overLimit = _assembler.OverLimit();
  const std::uint32_t parts = iFrame.parts;
  std::optional<SessionFrame> whole = _assembler.Add(std::move(iFrame));
  CountAssembly(_assembler.Dropped() - dropped, _assembler.OverLimit() - overLimit);
  if (!whole) return;
  whole->parts = parts;
  std::optional<ControlRecord> record;
  if (whole->kind == FrameKind::Control) {
    Expected<ControlRecord> decoded = DecodeControl(whole->payload);
    if (!decoded) {
      Drop(&SessionCounters::malformed,
           "dropped a control record that does not decode: " + decoded.GetStatus().Why());
      return;
    }
    // A hello proves its key with its own seal: one that came in parts was
    // sealed with another's.
    if (inParts && decoded->type == ControlType::Hello) {
      Drop(&SessionCounters::malformed, "dropped a hello in parts: a hello comes whole");
      return;
    }
    record = std::move(*decoded);
  }
  _listener.OnFrame(*whole, record);
}

void SessionLink::RefuseOlderObserver(std::uint8_t iVersion, std::string_view iData) {
  if (_side != Side::Leader || iVersion == 0 || iVersion >= SessionFrame::kFirstSealedFormat)
    return;
  Expected<SessionFrame> old = DecodeUnsealedFrame(iData, iVersion);
  if (!old || old->kind != FrameKind::Control || old->coReview != _settings.session) return;
  Expected<ControlRecord> hello = DecodeControl(old->payload, iVersion);
  if (!hello || hello->type != ControlType::Hello) return;
  // A flood of them makes no flood of refusals: such an observer says hello
  // again, and is told then.
  if (!_olderRefusals.Take(std::chrono::steady_clock::now())) return;
  ControlRecord refuse;
  refuse.type = ControlType::Refuse;
  refuse.client = hello->client;
  refuse.text = "a participant of session format " + std::to_string(iVersion) +
                " cannot take part with one of format " +
                std::to_string(SessionFrame::kFormatVersion) +
                ": every participant needs the same coreview version";
  SessionFrame frame;
  frame.kind = FrameKind::Control;
  frame.coReview = _settings.session;
  frame.sender = std::string(kLeaderName);
  // Not a frame of this side's sequence: observers of this format drop it
  // unread.
  frame.sequence = std::max<std::uint64_t>(_sequence, 1);
  frame.payload = EncodeControl(refuse, iVersion);
  if (Status published = _connection->Publish(OwnSubject(), EncodeUnsealedFrame(frame, iVersion));
      !published)
    ++_counters.publishFailures;
}

}  // namespace vel
