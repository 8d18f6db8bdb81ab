#include "PageObserver.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <random>

#include <nlohmann/json.hpp>

#include "Actions.h"
#include "Platform.h"
#include "Records.h"
#include "SessionSetup.h"
#include "Timeline.h"
#include "vel/VELFrmLayout.h"
#include "vel/VELVar.h"
#include "vel/frame/Camera.h"
#include "vel/frame/ShortText.h"
#include "vel/service/CoReviewRules.h"
#include "vel/service/DocumentDigest.h"
#include "vel/service/Duration.h"

namespace coreview::web {
namespace {

using namespace std::chrono_literals;
using vel::ControlRecord;
using vel::ControlType;
using vel::detail::Record;
using Verdict = vel::ObserverSequence::Verdict;

constexpr std::string_view kLeaderName = "leader";
// How long an observer waits for a silent leader by default, and how often
// it asks again at most, as on the desktop.
constexpr auto kLeaderWait = std::chrono::milliseconds(5min);
constexpr auto kRetry = 1000ms;
constexpr auto kDropNotes = 10s;
// What the server takes in one message by default: larger answers go in parts.
constexpr std::size_t kMaxPayload = std::size_t{1} << 20;

std::string ClientId() {
  std::random_device device;
  std::uniform_int_distribution<unsigned long long> draw;
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", draw(device));
  return text;
}

}  // namespace

vel::Expected<std::unique_ptr<PageObserver>> PageObserver::Open(std::string iSession,
                                                                std::string iPublicKey,
                                                                std::string iName,
                                                                std::chrono::milliseconds iTimeout,
                                                                PageLink& iLink) {
  if (iPublicKey.size() != vel::kKeyBytes)
    return vel::Status::BadInput("an agreement key is 32 bytes");
  std::unique_ptr<PageObserver> observer(new PageObserver(
      std::move(iSession), std::move(iPublicKey), std::move(iName), iTimeout, iLink));
  if (vel::Status loaded = LoadSampleDocuments(observer->_library); !loaded) return loaded;
  return observer;
}

PageObserver::PageObserver(std::string iSession, std::string iPublicKey, std::string iName,
                           std::chrono::milliseconds iTimeout, PageLink& iLink)
    : _session(std::move(iSession)),
      _silence(iTimeout),
      _retry(std::min(kRetry, iTimeout / 3)),
      _client(ClientId()),
      _publicKey(std::move(iPublicKey)),
      _link(iLink),
      _self(std::move(iName), _library),
      _seat(std::make_unique<vel::Seat>(_self)),
      _requests(_self, _library, false, nullptr,
                {[this] { return State(); },
                 [this] { Report(); },
                 [this](const Command& iCommand) { return Act(iCommand); },
                 {}}),
      _sender(_self.Name().empty() ? "client-" + _client : _self.Name()),
      _sequenceOut(vel::FirstObserverSequence(0)),
      _lastResyncToken(vel::FirstObserverSequence(0)) {}

PageObserver::~PageObserver() {
  _seat.reset();
}

void PageObserver::Drop(long vel::SessionCounters::*iCounter, const std::string& iLine) {
  ++(_counters.*iCounter);
  const Clock::time_point now = Clock::now();
  auto told = std::find_if(_dropsTold.begin(), _dropsTold.end(),
                           [&](const auto& iTold) { return iTold.first == iCounter; });
  if (told != _dropsTold.end() && now - told->second < kDropNotes) return;
  if (told == _dropsTold.end())
    _dropsTold.emplace_back(iCounter, now);
  else
    told->second = now;
  _link.Note(NoteKind::Fault, iLine + " (" + std::to_string(_counters.*iCounter) + " so far)");
}

vel::SessionFrame PageObserver::Frame(std::uint64_t iSequence) const {
  vel::SessionFrame frame;
  frame.kind = vel::FrameKind::Control;
  frame.coReview = _session;
  frame.sender = _sender;
  frame.epoch = _sequence.Epoch();
  frame.sequence = iSequence;
  return frame;
}

void PageObserver::Publish(const ControlRecord& iRecord) {
  if (!_sealed) return;
  vel::SessionFrame frame = Frame(++_sequenceOut);
  frame.payload = vel::EncodeControl(iRecord);
  for (const std::string& body : vel::SplitIntoFrameBodies(frame, kMaxPayload, vel::kMacBytes))
    _link.Send(body);
}

void PageObserver::SendAlive() {
  if (!_sealed || !_signsOfLife) return;
  ControlRecord alive = Record(ControlType::Alive);
  alive.client = _client;
  alive.beat = ++_beats;
  // Tells the leader that it reads what the leader sends.
  alive.token = _sequence.Last();
  vel::SessionFrame frame = Frame(0);
  frame.payload = vel::EncodeControl(alive);
  _link.Send(vel::EncodeFrameBody(frame));
}

void PageObserver::Receive(const std::string& iBytes, bool iSigned) {
  if (const std::optional<std::uint8_t> format = vel::FrameFormatVersion(iBytes);
      format && *format != vel::SessionFrame::kFormatVersion) {
    Drop(&vel::SessionCounters::malformed,
         "dropped a frame of session frame format " + std::to_string(*format) +
             ": its sender runs another version of coreview (this page speaks " +
             std::to_string(vel::SessionFrame::kFormatVersion) +
             ") and cannot take part until both run the same");
    return;
  }
  vel::Expected<vel::SessionFrame> frame = vel::DecodeFrame(iBytes);
  if (!frame) {
    Drop(&vel::SessionCounters::malformed,
         "dropped a frame that does not decode: " + frame.GetStatus().Why());
    return;
  }
  if (frame->coReview != _session || frame->sender != kLeaderName) {
    Drop(&vel::SessionCounters::foreign,
         "dropped a frame from no participant of this session (sender " +
             vel::Quoted(frame->sender) + ")");
    return;
  }
  // The signature is what follows the frame, all of it: a frame that ends in
  // a MAC is no frame of the leader's.
  if (!iSigned ||
      vel::FrameOverhead(*frame, vel::kSignatureBytes) + frame->payload.size() != iBytes.size()) {
    Drop(&vel::SessionCounters::forged,
         "dropped a frame whose signature is not the leader's: forged or damaged");
    return;
  }
  if (frame->kind == vel::FrameKind::Control && frame->sequence == 0) {
    vel::Expected<ControlRecord> alive = vel::DecodeControl(frame->payload);
    if (!alive || alive->type != ControlType::Alive || frame->parts != 1) {
      Drop(&vel::SessionCounters::malformed, "dropped a sign of life that does not decode");
      return;
    }
    OnFrame(*frame, std::move(*alive));
    // The leader's signs of life keep coming when this tab's timers are slowed.
    Tick();
    return;
  }
  if (frame->kind != vel::FrameKind::Batch) {
    _queue.push_back(std::move(*frame));
  } else {
    vel::Expected<std::vector<vel::SessionFrame>> entries = vel::Unbatch(*frame);
    if (!entries) {
      Drop(&vel::SessionCounters::malformed,
           "dropped a batch that does not decode: " + entries.GetStatus().Why());
      return;
    }
    for (vel::SessionFrame& entry : *entries) _queue.push_back(std::move(entry));
  }
  Drain();
}

void PageObserver::Drain() {
  while (!_held && !_queue.empty()) {
    vel::SessionFrame next = std::move(_queue.front());
    _queue.pop_front();
    Take(std::move(next));
  }
}

void PageObserver::Take(vel::SessionFrame iFrame) {
  const long dropped = _assembler.Dropped();
  const long overLimit = _assembler.OverLimit();
  std::optional<vel::SessionFrame> whole = _assembler.Add(std::move(iFrame));
  if (_assembler.Dropped() != dropped || _assembler.OverLimit() != overLimit) {
    _counters.brokenParts += _assembler.Dropped() - dropped;
    _counters.overLimit += _assembler.OverLimit() - overLimit;
    NeedResync("parts of a message were lost");
  }
  if (!whole) return;
  std::optional<ControlRecord> record;
  if (whole->kind == vel::FrameKind::Control) {
    vel::Expected<ControlRecord> decoded = vel::DecodeControl(whole->payload);
    if (!decoded) {
      Drop(&vel::SessionCounters::malformed,
           "dropped a control record that does not decode: " + decoded.GetStatus().Why());
      return;
    }
    record = std::move(*decoded);
    if (HoldForModels(*whole, *record)) return;
  }
  OnFrame(*whole, record);
}

bool PageObserver::HoldForModels(const vel::SessionFrame& iFrame, const ControlRecord& iRecord) {
  for (const vel::WindowRecord& window : iRecord.windows) {
    if (window.definition.empty() || window.digest.empty()) continue;
    const nlohmann::json definition = nlohmann::json::parse(window.definition, nullptr, false);
    if (!definition.is_object() || !definition.contains("model") ||
        !definition["model"].is_object())
      continue;
    const std::string name = definition.value("name", "");
    if (name.empty() || _library.Find(name) || _modelsAsked.count(name)) continue;
    _modelsAsked.insert(name);
    nlohmann::json model = definition["model"];
    model["document"] = name;
    model["digest"] = window.digest;
    _pendingModels.push_back(std::move(model));
  }
  if (_pendingModels.empty()) return false;
  _held.emplace(iFrame, iRecord);
  return true;
}

std::string PageObserver::PendingModels() const {
  return nlohmann::json(_pendingModels)
      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void PageObserver::Resume() {
  _pendingModels.clear();
  if (_held) {
    auto held = std::move(*_held);
    _held.reset();
    OnFrame(held.first, held.second);
  }
  Drain();
}

void PageObserver::OnFrame(const vel::SessionFrame& iFrame,
                           const std::optional<ControlRecord>& iRecord) {
  if (_closed) return;
  const ControlRecord* record = iRecord ? &*iRecord : nullptr;
  if (record && record->type == ControlType::Welcome && ForThisPage(*record) &&
      _sequence.WelcomesAgain(iFrame.epoch, iFrame.sequence)) {
    WelcomedAgain(iFrame, *record);
    return;
  }
  const Verdict verdict = _sequence.Take(iFrame.epoch, iFrame.sequence, record, _self.Name());
  if (verdict != Verdict::EarlierEpoch && verdict != Verdict::Stale) HeardLeader();
  switch (verdict) {
    case Verdict::NewLeader:
      NewLeader(iFrame.epoch);
      OnFrame(iFrame, iRecord);
      break;
    case Verdict::EarlierEpoch:
      Drop(&vel::SessionCounters::stale, "dropped a frame of an earlier leader of this session");
      break;
    case Verdict::Alive:
      LearnLeaderKey(*record);
      // A background tab's timers are slowed down: its signs of life answer
      // the leader's, which keep coming.
      SendAlive();
      break;
    case Verdict::Closed:
      End("the leader has closed it");
      break;
    case Verdict::Unwelcomed:
      // Nothing of the co-review applies before the welcome.
      if (record && ForThisPage(*record)) {
        if (record->type == ControlType::Welcome) Welcome(iFrame, *record);
        if (record->type == ControlType::Refuse) {
          _refusal = record->text;
          End("the leader refused this observer");
        }
      }
      break;
    case Verdict::Resynced:
      Resynced(*record);
      break;
    case Verdict::Stale:
      Drop(&vel::SessionCounters::stale, "dropped a copy of a frame of the leader already seen");
      break;
    case Verdict::Gap:
      Drop(&vel::SessionCounters::gaps, "a gap in the leader's sequence: frames were lost");
      NeedResync("a gap in the leader's sequence");
      if (record && record->type == ControlType::Alive) SendAlive();
      break;
    case Verdict::Apply:
      if (record)
        Apply(*record);
      else
        _seat->Deliver(iFrame.messenger, iFrame.payload);
      break;
    case Verdict::Waiting:
    case Verdict::Skipped:
      break;
  }
}

void PageObserver::LearnLeaderKey(const ControlRecord& iAlive) {
  if (iAlive.key.size() != vel::kKeyBytes) return;
  if (_leaderPublic == iAlive.key || _agreeing == iAlive.key || (_leaderPublic && Welcomed()))
    return;
  _agreeing = iAlive.key;
  _link.Agree(iAlive.key);
}

void PageObserver::Agreed(bool iAgreed) {
  if (!_agreeing) return;
  std::string key = std::move(*_agreeing);
  _agreeing.reset();
  if (!iAgreed) {
    Drop(&vel::SessionCounters::malformed,
         "dropped a sign of life of the leader whose key gives no agreement");
    return;
  }
  _leaderPublic = std::move(key);
  _sealed = true;
  if (!Welcomed()) SayHello();
}

ControlRecord PageObserver::Hello() const {
  ControlRecord hello = Record(ControlType::Hello);
  hello.client = _client;
  hello.name = _self.Name();
  hello.key = _publicKey;
  return hello;
}

void PageObserver::SayHello() {
  if (!_sealed) return;
  _helloSent = Clock::now();
  // Tagged for the frame that will carry it: the next of this page's.
  vel::SessionFrame frame = Frame(_sequenceOut + 1);
  frame.payload = vel::EncodeControl(Hello());
  _helloUntagged = UntaggedHello{++_helloTickets, frame.sequence, frame.epoch};
  _link.TagHello(vel::EncodeFrameBody(frame), _helloUntagged->ticket);
}

void PageObserver::HelloTagged(int iTicket, const std::string& iTag) {
  // A hello tagged for a frame that another took, or for a leader before, is
  // said again at the next retry.
  if (!_sealed || !_helloUntagged || _helloUntagged->ticket != iTicket ||
      _helloUntagged->sequence != _sequenceOut + 1 || _helloUntagged->epoch != _sequence.Epoch())
    return;
  _helloUntagged.reset();
  ControlRecord hello = Hello();
  hello.text = iTag;
  Publish(hello);
}

void PageObserver::Rejoin() {
  const Clock::time_point now = Clock::now();
  if (_rejoined && now - *_rejoined < _retry) return;
  _rejoined = now;
  // Welcomed again, it is brought in step from there.
  SayHello();
}

bool PageObserver::ForThisPage(const ControlRecord& iRecord) const {
  return iRecord.client == _client && iRecord.key == _publicKey;
}

void PageObserver::NeedResync(const std::string& iWhy) {
  if (_sequence.NeedResync(++_lastResyncToken)) AskResync(iWhy);
}

void PageObserver::AskResync(const std::string& iWhy) {
  _sequence.HoldForResync(++_lastResyncToken);
  if (_resyncAsked == Clock::time_point()) ++_counters.resyncs;
  _resyncWhy = iWhy;
  _resyncAsked = Clock::now();
  ControlRecord ask = Record(ControlType::ResyncAsk);
  ask.client = _client;
  ask.token = _sequence.ResyncToken();
  ask.text = iWhy;
  Publish(ask);
}

void PageObserver::Disconnected() {
  _connected = false;
  _server.clear();
  _link.Note(NoteKind::Fault, "disconnected from the NATS server, reconnecting");
  if (Welcomed() && !_sequence.Resyncing()) {
    _sequence.HoldForResync(++_lastResyncToken);
    _resyncAsked = Clock::time_point();
  }
}

void PageObserver::Reconnected(const std::string& iServer) {
  const bool wasDown = !_connected;
  _connected = true;
  _server = iServer;
  if (!wasDown) return;
  _link.Note(NoteKind::Event, "reconnected to the NATS server at " + iServer);
  _leaderSeen = Clock::now();
  if (Welcomed())
    AskResync("reconnected");
  else
    SayHello();
}

void PageObserver::End(std::string iEnding) {
  _closed = true;
  _ending = std::move(iEnding);
  _link.Note(NoteKind::Event, "the session is over: " + _ending);
}

void PageObserver::Tick() {
  if (_closed || !_connected) return;
  const Clock::time_point now = Clock::now();
  // A message whose next part is overdue is given up, and asked for again.
  const long overLimit = _assembler.OverLimit();
  _assembler.Expire(now);
  if (_assembler.OverLimit() != overLimit) {
    _counters.overLimit += _assembler.OverLimit() - overLimit;
    NeedResync("parts of a message were lost");
  }
  if (!Welcomed() && _sealed && now - _helloSent > _retry) SayHello();
  // One whose resynchronization does not come may have been taken for gone,
  // perhaps forgotten: it says hello again.
  if (_sequence.Resyncing()) {
    if (!_holdingSince) _holdingSince = now;
  } else {
    _holdingSince.reset();
  }
  if (Welcomed() && _holdingSince && now - *_holdingSince > _silence) Rejoin();
  if (_sequence.Resyncing() && now - _resyncAsked > _retry) AskResync(_resyncWhy);
  if (!_heardLeader) return;
  const auto silent = now - _leaderSeen;
  if (silent > kLeaderWait) {
    End("the leader has left (silent for " + vel::FormatDuration(kLeaderWait) + ")");
  } else if (silent > _silence && !_leaderSilent) {
    _leaderSilent = true;
    _link.Note(NoteKind::Fault, "the leader is silent (for " + vel::FormatDuration(_silence) +
                                    "): waiting up to " + vel::FormatDuration(kLeaderWait) +
                                    " for it to come back");
  }
}

void PageObserver::Leave() {
  if (_closed) return;
  ControlRecord bye = Record(ControlType::Bye);
  bye.client = _client;
  Publish(bye);
  _signsOfLife = false;
  _closed = true;
  _ending = _self.Name() + " leaves the session";
}

void PageObserver::HeardLeader() {
  _heardLeader = true;
  _leaderSeen = Clock::now();
  if (!_leaderSilent) return;
  _leaderSilent = false;
  _link.Note(NoteKind::Event, "the leader is back: following leader in session " + _session);
}

void PageObserver::NewLeader(std::uint64_t iEpoch) {
  _link.Note(NoteKind::Fault, "the leader started again: taking part anew");
  if (_self.CoReview()) {
    vel::CurrentParticipantScope scope(&_self);
    for (VELFrmWindow* window : _self.Layout().GetWindowList(0, 0))
      if (vel::rules::WindowIdOf(window) >= 0) _self.Layout().CloseWindow(window);
    _self.CollectGarbage();
  }
  EndHere();
  {
    // What the leader before chose is over too, its workbench included: the
    // new one's comes with its forced synchronization, as a newcomer's does.
    vel::CurrentParticipantScope scope(&_self);
    _self.Context().SetWorkshopName(VELString());
  }
  _sequence.Reset(iEpoch);
  _resyncAsked = Clock::time_point();
  _answers.Reset();
  // Nothing goes out until the new leader's key is known.
  _leaderPublic.reset();
  _agreeing.reset();
  _helloUntagged.reset();
  _sealed = false;
  _signsOfLife = false;
  _roster.clear();
}

void PageObserver::Define(const std::vector<vel::WindowRecord>& iWindows) {
  for (const vel::WindowRecord& window : iWindows)
    if (!window.definition.empty()) _requests.Define(window.definition);
}

void PageObserver::Welcome(const vel::SessionFrame& iFrame, const ControlRecord& iWelcome) {
  _sequence.Welcome(iFrame.epoch, iFrame.sequence);
  _self.SetName(iWelcome.name);
  _sender = iWelcome.name;
  _signsOfLife = true;
  // A sign of life at once shows the leader that it reads what it sends.
  SendAlive();
  _link.Note(NoteKind::Event, "taking part as " + iWelcome.name + ", following " +
                                  std::string(kLeaderName) + " in session " + _session);
  _requests.Setup(iWelcome.text);
  if (iWelcome.active) {
    StartHere();
    Define(iWelcome.windows);
    std::vector<vel::WindowRecord> windows;
    for (const vel::WindowRecord& window : iWelcome.windows)
      if (CanOpen(window)) windows.push_back(window);
    vel::rules::OpenForJoin(_self, vel::detail::FromRecords(windows));
    _self.CollectGarbage();
  }
  Report();
}

void PageObserver::WelcomedAgain(const vel::SessionFrame& iFrame, const ControlRecord& iWelcome) {
  HeardLeader();
  _sequence.Welcome(iFrame.epoch, iFrame.sequence);
  _rejoined.reset();
  _link.Note(NoteKind::Event, "taking part again as " + _self.Name() + ", following " +
                                  std::string(kLeaderName) + " in session " + _session);
  _requests.Setup(iWelcome.text);
  Resynced(iWelcome);
  SendAlive();
}

void PageObserver::StartHere() {
  if (_self.CoReview()) return;
  const VELVar<VELIICoReview> coReview(vel::rules::NewCoReview(_session));
  _self.SetCoReview(coReview.Get());
  vel::rules::StartObserver(_self);
}

void PageObserver::EndHere() {
  if (_self.CoReview()) vel::rules::EndParticipant(_self);
}

void PageObserver::Resynced(const ControlRecord& iResync) {
  _resyncAsked = Clock::time_point();
  if (!iResync.active) {
    EndHere();
    return;
  }
  StartHere();
  Define(iResync.windows);
  vel::CurrentParticipantScope scope(&_self);
  std::vector<int> ids;
  for (const vel::WindowRecord& window : iResync.windows) {
    ids.push_back(window.id);
    bool found = false;
    for (VELFrmWindow* local : _self.Layout().GetWindowList(0, 0))
      found = found || vel::rules::WindowIdOf(local) == window.id;
    if (found || !CanOpen(window)) continue;
    _self.nextWindowCollaborated = true;
    VELFrmWindow* opened =
        _self.Layout().OpenWindow(*_self.LoadDocument(window.document), window.name);
    vel::rules::SetWindowIdOf(opened, window.id);
  }
  for (VELFrmWindow* local : _self.Layout().GetWindowList(0, 0)) {
    const int id = vel::rules::WindowIdOf(local);
    if (id >= 0 && std::find(ids.begin(), ids.end(), id) == ids.end())
      _self.Layout().CloseWindow(local);
  }
  _self.CollectGarbage();
}

void PageObserver::Apply(const ControlRecord& iRecord) {
  switch (iRecord.type) {
    case ControlType::Start:
      StartHere();
      break;
    case ControlType::End:
      EndHere();
      break;
    case ControlType::Share:
      Define(iRecord.windows);
      for (const vel::WindowRecord& window : iRecord.windows)
        if (CanOpen(window)) vel::rules::OpenShared(_self, window.document, window.name);
      break;
    case ControlType::View:
      if (vel::Expected<vel::Camera> camera = vel::DecodeCamera(iRecord.text); camera)
        _self.View().FromLeader(iRecord.name, *camera);
      else
        ++_counters.malformed;
      break;
    case ControlType::Request:
      if (iRecord.to.empty() || iRecord.to == _self.Name()) Answer(iRecord);
      break;
    case ControlType::Roster:
      _roster = vel::DecodeRoster(iRecord.text);
      // Taken for gone, or forgotten: it says hello again.
      if (std::none_of(_roster.begin(), _roster.end(), [&](const vel::RosterEntry& iEntry) {
            return iEntry.name == _self.Name() && iEntry.standing != vel::Standing::Left;
          }))
        Rejoin();
      break;
    case ControlType::Refuse:
      // Its place was taken by another process under its name.
      if (ForThisPage(iRecord)) {
        _refusal = iRecord.text;
        End("the leader refused this observer");
      }
      break;
    default:
      break;
  }
}

bool PageObserver::CanOpen(const vel::WindowRecord& iWindow) {
  const std::string problem =
      vel::rules::SharedDocumentProblem(_self, iWindow.document, iWindow.digest);
  if (problem.empty()) return true;
  const std::string line = problem + ": the window " + vel::Quoted(iWindow.name) +
                           " is not opened, and what the leader " +
                           "does there is not applied here";
  _link.Note(NoteKind::Fault, line);
  _self.ShowNotice({"coreview", "Document not opened", line});
  return false;
}

void PageObserver::Answer(const ControlRecord& iRequest) {
  switch (_answers.For(iRequest.token)) {
    case vel::AnswerMemo::Reply::None:
      return;
    case vel::AnswerMemo::Reply::Fresh:
      try {
        _answers.Remember(_requests.Handle(iRequest.text));
      } catch (const std::exception& error) {
        _link.Note(NoteKind::Fault, std::string("a request failed: ") + error.what());
      }
      break;
    case vel::AnswerMemo::Reply::Again:
      break;
  }
  ControlRecord reply = Record(ControlType::Answer);
  reply.client = _client;
  reply.token = iRequest.token;
  reply.text = _answers.Answer();
  Publish(reply);
}

vel::Expected<Outcome> PageObserver::Act(const Command& iCommand) {
  vel::Expected<PreparedAction> action = [&] {
    vel::CurrentParticipantScope scope(&_self);
    return PrepareAction(_self, iCommand);
  }();
  if (!action) return action.GetStatus();
  Outcome outcome;
  _seat->Act([&] { outcome = (*action)(); });
  return outcome;
}

ParticipantState PageObserver::State() {
  ParticipantState state = Capture(_self, false);
  state.counters = _counters;
  return state;
}

void PageObserver::Report() {
  ParticipantState now = State();
  if (!_last && !Welcomed()) return;
  const std::vector<std::string> lines = DescribeChanges(_last ? &*_last : nullptr, now);
  if (!lines.empty()) _link.Activity(lines);
  _last = std::move(now);
}

PresenceState PageObserver::Presence() const {
  PresenceState presence;
  presence.session = _session;
  presence.leader = std::string(kLeaderName);
  presence.self = _self.Name();
  presence.server = _server;
  PresenceEntry leader{presence.leader, "leader", "awaited", {}, {}, false};
  if (_heardLeader) {
    leader.connection = _closed ? "left" : _leaderSilent ? "silent" : "connected";
    leader.lastHeard =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - _leaderSeen);
  }
  presence.participants.push_back(std::move(leader));
  presence.participants.push_back(
      {_self.Name(), "observer", "this process", {}, {}, _sequence.Resyncing()});
  for (const vel::RosterEntry& other : _roster) {
    if (other.name == _self.Name()) continue;
    const bool catchingUp = other.standing == vel::Standing::CatchingUp;
    presence.participants.push_back(
        {other.name,
         "observer",
         catchingUp ? "connected" : std::string(vel::StandingName(other.standing)),
         {},
         {},
         catchingUp});
  }
  return presence;
}

std::string PageObserver::StateJson() {
  nlohmann::ordered_json json;
  json["participants"] = nlohmann::ordered_json::array({ToJson(State())});
  json["presence"] = ToJson(Presence());
  return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void PageObserver::SetFollowing(bool iFollowing) {
  _self.View().SetFollowing(iFollowing);
}

vel::Status PageObserver::DefineDocument(const std::string& iName,
                                         const std::vector<std::string>& iPaths,
                                         const std::string& iDigest) {
  if (_library.Find(iName)) return vel::Status();
  vel::DocumentDefinition definition;
  definition.name = iName;
  definition.kind = "Product";
  definition.entities = iPaths;
  definition.digest = iDigest;
  return _library.Define(std::move(definition));
}

}  // namespace coreview::web

namespace coreview::web {

std::string PageObserver::ViewJson() {
  nlohmann::ordered_json view;
  view["state"] = ToJson(State());
  view["presence"] = ToJson(Presence());
  nlohmann::ordered_json documents = nlohmann::ordered_json::object();
  for (VELFrmWindow* window : _self.Layout().GetWindowList(0, 0)) {
    const std::string name = window->GetDocument().Name();
    if (documents.contains(name)) continue;
    if (const vel::DocumentDefinition* definition = _library.Find(name))
      documents[name] = {{"kind", definition->kind},
                         {"digest", definition->digest},
                         {"entities", definition->entities}};
  }
  view["documents"] = std::move(documents);
  nlohmann::ordered_json commands = nlohmann::ordered_json::array();
  for (const std::string& header : _self.HeaderNames())
    if (VELCommandHeader* command = _self.FindHeader(header))
      commands.push_back({{"name", header}, {"available", command->CanStart()}});
  view["commands"] = std::move(commands);
  view["session"] = {{"welcomed", Welcomed()},  {"catchingUp", _sequence.Resyncing()},
                     {"connected", _connected}, {"leaderSilent", _leaderSilent},
                     {"closed", _closed},       {"ending", _ending},
                     {"refusal", _refusal}};
  return view.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace coreview::web
