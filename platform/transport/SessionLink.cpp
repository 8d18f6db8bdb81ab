#include "vel/run/SessionLink.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace vel {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kPrefix = "velcollab.v1.";
constexpr std::size_t kMaxId = 64;
// What one message may grow to once its parts are joined.
constexpr std::size_t kMaxMessage = std::size_t{256} << 20;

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

Expected<std::unique_ptr<SessionLink>> SessionLink::Open(Side iSide, DistributedSettings iSettings,
                                                         RunLoop& iRunLoop, std::string iClient,
                                                         std::string iSender,
                                                         std::uint64_t iFirstSequence,
                                                         Handlers iHandlers) {
  std::unique_ptr<SessionLink> link(new SessionLink(iSide, std::move(iSettings), iRunLoop,
                                                    std::move(iClient), std::move(iSender),
                                                    iFirstSequence, std::move(iHandlers)));
  if (Status connected = link->Connect(); !connected) return connected;
  return link;
}

SessionLink::SessionLink(Side iSide, DistributedSettings iSettings, RunLoop& iRunLoop,
                         std::string iClient, std::string iSender, std::uint64_t iFirstSequence,
                         Handlers iHandlers)
    : _side(iSide),
      _settings(std::move(iSettings)),
      _runLoop(iRunLoop),
      _client(std::move(iClient)),
      _sender(std::move(iSender)),
      _sequence(iFirstSequence),
      _handlers(std::move(iHandlers)),
      _assembler(kMaxMessage),
      _aliveSender(_sender),
      _sent(iFirstSequence) {}

Status SessionLink::Connect() {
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

std::string SessionLink::OwnSubject() const {
  return _side == Side::Leader ? LeaderSubject(_settings.session)
                               : ObserverSubject(_settings.session);
}

std::string SessionLink::Server() const {
  return _connected ? _connection->ConnectedUrl() : std::string();
}

void SessionLink::SetSender(std::string iSender, std::uint64_t iEpoch) {
  _sender = std::move(iSender);
  std::lock_guard lock(_beatMutex);
  _aliveSender = _sender;
  _aliveToken = iEpoch;
  _aliveBytes.clear();
}

const std::string& SessionLink::AliveBytes() {
  const std::uint64_t token = _side == Side::Leader ? _sent.load() : _aliveToken;
  if (!_aliveBytes.empty() && token == _aliveEncoded) return _aliveBytes;
  ControlRecord alive;
  alive.type = ControlType::Alive;
  alive.client = _client;
  alive.token = token;
  SessionFrame frame;
  frame.kind = FrameKind::Control;
  frame.coReview = _settings.session;
  frame.sender = _aliveSender;
  frame.payload = EncodeControl(alive);
  _aliveBytes = EncodeFrame(frame);
  _aliveEncoded = token;
  return _aliveBytes;
}

void SessionLink::Beat() {
  std::unique_lock lock(_beatMutex);
  while (!_beatStop.wait_for(lock, _settings.heartbeat, [this] { return _stopping; })) {
    // A sign of life that does not go out is the very silence that the other
    // side judges by: nothing more to do about it here.
    static_cast<void>(_connection->Publish(OwnSubject(), AliveBytes()));
  }
}

void SessionLink::OnTick() {
  const auto now = std::chrono::steady_clock::now();
  const auto late =
      std::chrono::duration_cast<std::chrono::milliseconds>(now - _lastTick) - _settings.heartbeat;
  const auto paused = late > _settings.away ? late : std::chrono::milliseconds::zero();
  _lastTick = now;
  if (!_connected) NoteReconnecting();
  if (_handlers.tick) _handlers.tick(paused);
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
  frame.kind = iKind;
  frame.coReview = _settings.session;
  frame.sender = _sender;
  frame.sequence = ++_sequence;
  frame.messenger = std::move(iMessenger);
  frame.payload = std::move(iPayload);
  for (const std::string& bytes : SplitIntoFrames(frame, _connection->MaxPayload()))
    if (Status published = _connection->Publish(OwnSubject(), bytes); !published) {
      ++_counters.publishFailures;
      Note(SessionNote::Fault, published.Why());
    }
  // Told by the signs of life from now on, whether or not it went out: an
  // observer that did not get it asks to be brought in step.
  _sent.store(frame.sequence);
}

void SessionLink::PublishControl(const ControlRecord& iRecord) {
  Publish(FrameKind::Control, "", EncodeControl(iRecord));
}

void SessionLink::Close(ControlType iFarewell) {
  StopBeat();
  ControlRecord farewell;
  farewell.type = iFarewell;
  farewell.client = _client;
  PublishControl(farewell);
  // The session is over whether or not the farewell arrives: the other side
  // then ends on the silence.
  static_cast<void>(_connection->Flush(2s));
}

void SessionLink::OnEvent(NatsEvent iEvent) {
  switch (iEvent) {
    case NatsEvent::Disconnected:
      _connected = false;
      _disconnectedAt = _reconnectNoted = std::chrono::steady_clock::now();
      Note(SessionNote::Fault, "disconnected from the NATS server, reconnecting");
      if (_handlers.event) _handlers.event(Event::Disconnected);
      break;
    case NatsEvent::Reconnected:
      _connected = true;
      Note(SessionNote::Event, "reconnected to the NATS server at " + Server());
      if (_handlers.event) _handlers.event(Event::Reconnected);
      break;
    case NatsEvent::SlowConsumer:
      Note(SessionNote::Fault, "the NATS library dropped messages: this participant is too slow");
      if (_handlers.event) _handlers.event(Event::SlowConsumer);
      break;
    case NatsEvent::Error:
      break;
  }
}

void SessionLink::OnData(const std::string& iData) {
  Expected<SessionFrame> frame = DecodeFrame(iData);
  if (!frame) {
    ++_counters.malformed;
    if (const auto version = FrameFormatVersion(iData);
        version && *version != SessionFrame::kFormatVersion)
      OtherVersion(*version, iData);
    return;
  }
  const bool fromLeader = frame->sender == kLeaderName;
  if (frame->coReview != _settings.session || (_side == Side::Observer) != fromLeader) {
    ++_counters.foreign;
    return;
  }
  // Signs of life come from another thread, between the parts of a message.
  if (frame->kind == FrameKind::Control && frame->sequence == 0) {
    Expected<ControlRecord> alive = DecodeControl(frame->payload);
    if (!alive || alive->type != ControlType::Alive || frame->parts != 1) {
      ++_counters.malformed;
      return;
    }
    if (_handlers.frame) _handlers.frame(*frame, std::move(*alive));
    return;
  }
  const long dropped = _assembler.Dropped();
  std::optional<SessionFrame> whole = _assembler.Add(std::move(*frame));
  if (_assembler.Dropped() != dropped) {
    _counters.brokenParts += _assembler.Dropped() - dropped;
    if (_handlers.event) _handlers.event(Event::PartsLost);
  }
  if (!whole) return;
  std::optional<ControlRecord> record;
  if (whole->kind == FrameKind::Control) {
    Expected<ControlRecord> decoded = DecodeControl(whole->payload);
    if (!decoded) {
      ++_counters.malformed;
      return;
    }
    record = std::move(*decoded);
  }
  if (_handlers.frame) _handlers.frame(*whole, record);
}

void SessionLink::OtherVersion(std::uint8_t iVersion, const std::string& iData) {
  const std::string why = "a participant of session format " + std::to_string(iVersion) +
                          " cannot take part with one of format " +
                          std::to_string(SessionFrame::kFormatVersion) +
                          ": every participant needs the same coreview version";
  if (_toldVersions.insert(iVersion).second) Note(SessionNote::Fault, why);
  // Frames of the older versions are laid out as these, and so are the
  // records that refuse: an older observer reads why it is refused.
  if (_side != Side::Leader || iVersion == 0 || iVersion > SessionFrame::kFormatVersion) return;
  Expected<SessionFrame> old = DecodeFrame(iData, iVersion);
  if (!old || old->kind != FrameKind::Control || old->coReview != _settings.session) return;
  Expected<ControlRecord> hello = DecodeControl(old->payload);
  if (!hello || hello->type != ControlType::Hello) return;
  ControlRecord refuse;
  refuse.type = ControlType::Refuse;
  refuse.client = hello->client;
  refuse.text = why;
  SessionFrame frame;
  frame.kind = FrameKind::Control;
  frame.coReview = _settings.session;
  frame.sender = _sender;
  // Not a frame of this side's sequence: newer observers drop it unread.
  frame.sequence = std::max<std::uint64_t>(_sequence, 1);
  frame.payload = EncodeControl(refuse);
  if (Status published = _connection->Publish(OwnSubject(), EncodeFrame(frame, iVersion));
      !published)
    ++_counters.publishFailures;
}

}  // namespace vel
