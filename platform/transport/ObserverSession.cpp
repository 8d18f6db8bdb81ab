#include "vel/nats/ObserverSession.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <random>

#include "Records.h"
#include "vel/VELFrmLayout.h"
#include "vel/VELVar.h"
#include "vel/frame/Camera.h"
#include "vel/frame/ShortText.h"
#include "vel/service/DocumentDigest.h"
#include "vel/service/Duration.h"

namespace vel {
namespace {

using detail::Record;

// Draws 64 random bits as 16 hex digits, padded with zeros: a draw of 255 gives
// "00000000000000ff". The 17th char of the buffer is for the terminating null.
std::string ClientId() {
  std::random_device device;
  std::uniform_int_distribution<unsigned long long> draw;
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", draw(device));
  return text;
}

}  // namespace

Expected<std::unique_ptr<ObserverSession>> ObserverSession::Open(Participant& iSelf,
                                                                 DistributedSettings iSettings,
                                                                 RunLoop& iRunLoop) {
  if (const std::string problem = SessionIdProblem(iSettings.session); !problem.empty())
    return Status::BadInput(problem);
  if (!iSelf.Name().empty())
    if (const std::string problem = ParticipantNameProblem(iSelf.Name()); !problem.empty())
      return Status::BadInput(problem);
  if (iSettings.secret == SessionSecret() || iSettings.leaderKey == KeyBytes{})
    return Status::BadInput("an observer takes part only with the leader's invite");
  Expected<AgreementKey> identity =
      iSettings.identity ? Expected(*iSettings.identity) : AgreementKey::Generate();
  if (!identity) return identity.GetStatus();
  std::unique_ptr<ObserverSession> session(new ObserverSession(iSettings, *identity));
  if (Status connected = session->Connect(iSelf, std::move(iSettings), iRunLoop); !connected)
    return connected;
  return session;
}

ObserverSession::ObserverSession(const DistributedSettings& iSettings,
                                 const AgreementKey& iIdentity)
    : _client(ClientId()),
      _secret(iSettings.secret),
      _helloKey(HelloKey(iSettings.secret, iSettings.session)),
      _identity(iIdentity),
      _lastResyncToken(FirstObserverSequence(iSettings.incarnation)),
      _nextWaitNote(iSettings.silence) {}

Status ObserverSession::Connect(Participant& iSelf, DistributedSettings iSettings,
                                RunLoop& iRunLoop) {
  if (iSettings.nats.name.empty())
    iSettings.nats.name = "coreview " + iSettings.session + " " + iSelf.Name();
  // An observer that has no name yet goes by its client id.
  std::string sender = iSelf.Name().empty() ? "client-" + _client : iSelf.Name();
  Expected<std::unique_ptr<SessionLink>> link =
      SessionLink::Open(SessionLink::Side::Observer, std::move(iSettings), iRunLoop, _client,
                        std::move(sender), _lastResyncToken, std::nullopt, *this);
  if (!link) return link.GetStatus();
  _link = std::move(*link);
  _seat = std::make_unique<Seat>(iSelf);
  _waitStart = Clock::now();
  return Status();
}

ObserverSession::~ObserverSession() {
  // One that never connected has nothing to close.
  if (!_link) return;
  _link->Close(ControlType::Bye);
  _seat.reset();
}

void ObserverSession::SetNoteListener(SessionNoteListener iListener) {
  _link->SetNoteListener(std::move(iListener));
}

void ObserverSession::Seal(bool iSignsOfLife) {
  _link->SetSealing(SessionLink::Sealing{FrameSeal(*_ownKey), _sequence.Epoch(), "", iSignsOfLife});
}

// Agrees on the pairwise key with the leader that sent this sign of life. Before the welcome, a
// different leader key replaces the one known and a new hello follows; the same key again does
// nothing, and OnTick repeats the hello instead.
void ObserverSession::LearnLeaderKey(const ControlRecord& iAlive) {
  // The copy below fills a fixed array, so a key of any other length must be turned away first.
  if (iAlive.key.size() != kKeyBytes) return;
  KeyBytes leader{};
  std::copy(iAlive.key.begin(), iAlive.key.end(), leader.begin());
  // The key of the leader followed changes only with a new leader.
  if (_leaderPublic == leader || (_leaderPublic && Welcomed())) return;
  Expected<FrameKey> key =
      PairwiseKey(_secret, _link->Settings().session, _identity, leader, false);
  if (!key) {
    // _leaderPublic is still as it was, so the next sign of life tries the agreement again.
    _link->Drop(&SessionCounters::malformed,
                "dropped a sign of life of the leader whose key gives no agreement");
    return;
  }
  _leaderPublic = leader;
  _ownKey = *key;
  if (!Welcomed()) {
    // The sealing is set before the hello, so that the hello already goes out under the new key.
    Seal(false);
    SayHello();
  }
}

bool ObserverSession::ForThisProcess(const ControlRecord& iRecord) const {
  return iRecord.client == _client &&
         iRecord.key == std::string(_identity.Public().begin(), _identity.Public().end());
}

void ObserverSession::SayHello() {
  if (!_ownKey) return;
  _helloSent = Clock::now();
  ControlRecord hello = Record(ControlType::Hello);
  hello.client = _client;
  hello.name = Self().Name();
  hello.key.assign(_identity.Public().begin(), _identity.Public().end());
  _link->PublishHello(std::move(hello), _helloKey);
}

// Asks only if the sequence says that a resync is needed. The token counter rises either way, so
// tokens may skip numbers: from 4, this call passes 5 and AskResync then passes 6.
void ObserverSession::NeedResync(const std::string& iWhy) {
  if (_sequence.NeedResync(++_lastResyncToken)) AskResync(iWhy);
}

void ObserverSession::AskToBeBroughtInStep() {
  NeedResync(std::string(kFollowAgainReason));
}

void ObserverSession::AskResync(const std::string& iWhy) {
  _sequence.HoldForResync(++_lastResyncToken);
  if (!_resyncAsked) ++_link->Counters().resyncs;
  _resyncWhy = iWhy;
  _resyncAsked = Clock::now();
  ControlRecord ask = Record(ControlType::ResyncAsk);
  ask.client = _client;
  ask.token = _sequence.ResyncToken();
  ask.text = iWhy;
  _link->PublishControl(ask);
}

void ObserverSession::OnEvent(SessionLink::Event iEvent) {
  switch (iEvent) {
    case SessionLink::Event::Disconnected:
      // Whatever comes after this may be late: nothing is applied until the
      // leader has brought this observer in step again.
      if (Welcomed() && !_sequence.Resyncing()) {
        _sequence.HoldForResync(++_lastResyncToken);
        _resyncAsked.reset();
      }
      break;
    case SessionLink::Event::Reconnected:
      // The time away counts against nobody.
      if (_leaderSeen) _leaderSeen = Clock::now();
      _waitStart = Clock::now();
      _nextWaitNote = _link->Settings().silence;
      if (Welcomed())
        AskResync("reconnected");
      else
        SayHello();
      break;
    case SessionLink::Event::SlowConsumer:
      NeedResync("messages were dropped");
      break;
    case SessionLink::Event::PartsLost:
      NeedResync("parts of a message were lost");
      break;
    case SessionLink::Event::Refused:
      // A server that refuses this observer what it must do leaves it nothing to do.
      _refusal = _link->Refusal();
      End("the NATS server refused this observer");
      break;
  }
}

std::optional<ObserverSession::Clock::time_point> ObserverSession::LeaderLastHeard() const {
  return _leaderSeen;
}

void ObserverSession::End(std::string iEnding) {
  _closed = true;
  _ending = std::move(iEnding);
  if (_endingHandler) _endingHandler();
  // The frame lives on after the session: what the role refused is its
  // person's again.
  EndHere();
}

void ObserverSession::OnTick(std::chrono::milliseconds iPaused) {
  if (_closed) return;
  const Clock::time_point now = Clock::now();
  // Back from a pause, what the leader sent meanwhile may not have been read
  // yet: the time this side was away does not count against it.
  if (_leaderSeen) _leaderSeen = std::min(*_leaderSeen + iPaused, now);
  _waitStart = std::min(_waitStart + iPaused, now);
  if (!_link->Connected()) return;
  const DistributedSettings& settings = _link->Settings();
  const auto due = [&](const std::optional<Clock::time_point>& iLast) {
    return !iLast || now - *iLast > settings.retry;
  };
  if (!Welcomed() && _ownKey && due(_helloSent)) SayHello();
  // Paused past the timeout, the leader has taken this observer for gone,
  // perhaps forgotten it: it says hello again at once. So does one whose
  // resynchronization does not come.
  if (_sequence.Resyncing()) {
    if (!_holdingSince) _holdingSince = now;
  } else {
    _holdingSince.reset();
  }
  if (Welcomed() &&
      (iPaused >= settings.silence || (_holdingSince && now - *_holdingSince > settings.silence)))
    Rejoin();
  if (_sequence.Resyncing() && due(_resyncAsked)) AskResync(_resyncWhy);
  WaitForLeader(now);
}

void ObserverSession::WaitForLeader(Clock::time_point iNow) {
  // Told after the timeout, then after twice as long each time, at most a
  // minute more.
  constexpr std::chrono::milliseconds kWaitNotesAtMost = std::chrono::minutes(1);
  const DistributedSettings& settings = _link->Settings();
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
      iNow - _leaderSeen.value_or(_waitStart));
  const std::string wait = FormatDuration(settings.leaderWait);
  if (waited > settings.leaderWait) {
    _gaveUp = !_leaderSeen;
    End(_leaderSeen ? "the leader has left (silent for " + wait + ")" : "not heard in " + wait);
    return;
  }
  if (waited <= _nextWaitNote) return;
  // Once, however long a pause of this side took it past several.
  while (_nextWaitNote < waited)
    _nextWaitNote += std::clamp(_nextWaitNote, std::chrono::milliseconds(1), kWaitNotesAtMost);
  if (_leaderSeen && !_leaderSilent) {
    // Paused, or cut off for a while: it may come back, and this observer
    // with it.
    _leaderSilent = true;
    _link->Note(SessionNote::Fault, "the leader is silent (for " +
                                        FormatDuration(settings.silence) + "): waiting up to " +
                                        wait + " for it to come back");
    return;
  }
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(waited);
  _link->Note(SessionNote::Progress, "still waiting (" + std::to_string(seconds.count()) +
                                         " s) for the leader of session " + settings.session +
                                         " at " + _link->Server() + ": giving up after " + wait);
}

void ObserverSession::HeardLeader() {
  _leaderSeen = Clock::now();
  _nextWaitNote = _link->Settings().silence;
  if (!_leaderSilent) return;
  _leaderSilent = false;
  _link->Note(SessionNote::Event,
              "the leader is back: following leader in session " + _link->Settings().session);
}

void ObserverSession::OnFrame(const SessionFrame& iFrame,
                              const std::optional<ControlRecord>& iRecord) {
  if (_closed) return;
  const ControlRecord* record = iRecord ? &*iRecord : nullptr;
  // Welcomed again, having said hello again: in step from there.
  if (record && record->type == ControlType::Welcome && ForThisProcess(*record) &&
      _sequence.WelcomesAgain(iFrame.epoch, iFrame.sequence)) {
    HeardLeader();
    _sequence.Welcome(iFrame.epoch, iFrame.sequence);
    _rejoined.reset();
    _link->Note(SessionNote::Event, "taking part again as " + Self().Name() + ", following " +
                                        std::string(kLeaderName) + " in session " +
                                        _link->Settings().session);
    if (_setupHandler) _setupHandler(record->text);
    Resynced(*record);
    _link->SetProgress(iFrame.sequence, true);
    return;
  }
  const ObserverSequence::Verdict verdict =
      _sequence.Take(iFrame.epoch, iFrame.sequence, record, Self().Name());
  // A copy, or an earlier leader's frame, says nothing of the leader now.
  if (verdict != ObserverSequence::Verdict::EarlierEpoch &&
      verdict != ObserverSequence::Verdict::Stale)
    HeardLeader();
  switch (verdict) {
    case ObserverSequence::Verdict::NewLeader:
      NewLeader(iFrame.epoch);
      // The frame of the new leader counts for the newcomer that this
      // observer is again.
      OnFrame(iFrame, iRecord);
      break;
    case ObserverSequence::Verdict::EarlierEpoch:
      _link->Drop(&SessionCounters::stale, "dropped a frame of an earlier leader of this session");
      break;
    case ObserverSequence::Verdict::Alive:
      LearnLeaderKey(*record);
      break;
    case ObserverSequence::Verdict::Closed:
      End("the leader has closed it");
      break;
    case ObserverSequence::Verdict::Unwelcomed:
      // Nothing of the co-review applies before the welcome.
      if (record && ForThisProcess(*record)) {
        if (record->type == ControlType::Welcome) Welcome(iFrame, *record);
        if (record->type == ControlType::Refuse) {
          _refusal = record->text;
          End("the leader refused this observer");
        }
      }
      break;
    case ObserverSequence::Verdict::Resynced:
      Resynced(*record);
      break;
    case ObserverSequence::Verdict::Stale:
      _link->Drop(&SessionCounters::stale, "dropped a copy of a frame of the leader already seen");
      break;
    case ObserverSequence::Verdict::Gap:
      _link->Drop(&SessionCounters::gaps, "a gap in the leader's sequence: frames were lost");
      NeedResync("a gap in the leader's sequence");
      break;
    case ObserverSequence::Verdict::Apply:
      if (record)
        Apply(*record);
      else
        _seat->Deliver(iFrame.messenger, iFrame.payload);
      break;
    case ObserverSequence::Verdict::Waiting:
    case ObserverSequence::Verdict::Skipped:
      break;
  }
  // Told by the signs of life: the leader knows it reads what it sends.
  if (!_closed) _link->SetProgress(_sequence.Last());
}

void ObserverSession::Rejoin() {
  const Clock::time_point now = Clock::now();
  if (_rejoined && now - *_rejoined < _link->Settings().retry) return;
  _rejoined = now;
  // Welcomed again, it is brought in step from there.
  SayHello();
}

void ObserverSession::NewLeader(std::uint64_t iEpoch) {
  _link->Note(SessionNote::Fault, "the leader started again: taking part anew");
  // The new leader's welcome opens the windows it shares: those the one
  // before shared would stay beside them.
  if (Self().CoReview()) {
    Participant& self = Self();
    CurrentParticipantScope scope(&self);
    for (VELFrmWindow* window : self.Layout().GetWindowList(0, 0))
      if (rules::WindowIdOf(window) >= 0) self.Layout().CloseWindow(window);
    self.CollectGarbage();
  }
  EndHere();
  {
    // What the leader before chose is over too, its workbench or workshop
    // included: the new one's comes with its forced synchronization, as a
    // newcomer's does, and a new leader that chose none leaves none.
    Participant& self = Self();
    CurrentParticipantScope scope(&self);
    self.Context().SetWorkshopName(VELString());
  }
  _sequence.Reset(iEpoch);
  _resyncAsked.reset();
  _answers.Reset();
  // Nothing goes out until the new leader's key is known.
  _leaderPublic.reset();
  _ownKey.reset();
  _link->SetSealing(std::nullopt);
  _roster.clear();
}

// Hands over the definitions that are not empty. Callers do this for all the windows before they
// open any of them.
void ObserverSession::Define(const std::vector<WindowRecord>& iWindows) {
  if (!_definitionHandler) return;
  for (const WindowRecord& window : iWindows)
    if (!window.definition.empty()) _definitionHandler(window.definition);
}

void ObserverSession::Welcome(const SessionFrame& iFrame, const ControlRecord& iWelcome) {
  _sequence.Welcome(iFrame.epoch, iFrame.sequence);
  Self().SetName(iWelcome.name);
  _link->SetSender(iWelcome.name);
  Seal(true);
  // A sign of life at once shows the leader that it reads what it sends.
  _link->SetProgress(iFrame.sequence, true);
  _link->Note(SessionNote::Event, "taking part as " + iWelcome.name + ", following " +
                                      std::string(kLeaderName) + " in session " +
                                      _link->Settings().session);
  if (_setupHandler) _setupHandler(iWelcome.text);
  if (!iWelcome.active) return;
  StartHere();
  Define(iWelcome.windows);
  std::vector<WindowRecord> windows;
  for (const WindowRecord& window : iWelcome.windows)
    if (CanOpen(window)) windows.push_back(window);
  rules::OpenForJoin(Self(), detail::FromRecords(windows));
  Self().CollectGarbage();
}

// Does nothing if a co-review is already running, so a resync can call it without knowing whether
// a Start was missed.
void ObserverSession::StartHere() {
  if (Self().CoReview()) return;
  const VELVar<VELIICoReview> coReview(rules::NewCoReview(_link->Settings().session));
  Self().SetCoReview(coReview.Get());
  rules::StartObserver(Self());
}

void ObserverSession::EndHere() {
  if (Self().CoReview()) rules::EndParticipant(Self());
}

void ObserverSession::Resynced(const ControlRecord& iResync) {
  _resyncAsked.reset();
  if (!iResync.active) {
    EndHere();
    return;
  }
  StartHere();
  Define(iResync.windows);
  // The shared windows it may have missed, opened or closed meanwhile; the
  // forced synchronization that follows brings the rest.
  Participant& self = Self();
  CurrentParticipantScope scope(&self);
  std::vector<int> ids;
  for (const WindowRecord& window : iResync.windows) {
    ids.push_back(window.id);
    bool found = false;
    for (VELFrmWindow* local : self.Layout().GetWindowList(0, 0))
      found = found || rules::WindowIdOf(local) == window.id;
    if (found || !CanOpen(window)) continue;
    self.nextWindowCollaborated = true;
    VELFrmWindow* opened =
        self.Layout().OpenWindow(*self.LoadDocument(window.document), window.name);
    rules::SetWindowIdOf(opened, window.id);
  }
  for (VELFrmWindow* local : self.Layout().GetWindowList(0, 0)) {
    const int id = rules::WindowIdOf(local);
    if (id >= 0 && std::find(ids.begin(), ids.end(), id) == ids.end())
      self.Layout().CloseWindow(local);
  }
  self.CollectGarbage();
}

void ObserverSession::Apply(const ControlRecord& iRecord) {
  switch (iRecord.type) {
    case ControlType::Start:
      StartHere();
      break;
    case ControlType::End:
      EndHere();
      break;
    case ControlType::Share:
      Define(iRecord.windows);
      for (const WindowRecord& window : iRecord.windows)
        if (CanOpen(window)) rules::OpenShared(Self(), window.document, window.name);
      break;
    case ControlType::View:
      if (Expected<Camera> camera = DecodeCamera(iRecord.text); camera)
        Self().View().FromLeader(iRecord.name, *camera);
      else
        ++_link->Counters().malformed;
      break;
    case ControlType::Request:
      if (iRecord.to.empty() || iRecord.to == Self().Name()) Answer(iRecord);
      break;
    case ControlType::Roster:
      _roster = DecodeRoster(iRecord.text);
      // Taken for gone, or forgotten: it says hello again.
      if (std::none_of(_roster.begin(), _roster.end(), [&](const RosterEntry& iEntry) {
            return iEntry.name == Self().Name() && iEntry.standing != Standing::Left;
          }))
        Rejoin();
      break;
    case ControlType::Refuse:
      // Its place was taken by another process under its name.
      if (ForThisProcess(iRecord)) {
        _refusal = iRecord.text;
        End("the leader refused this observer");
      }
      break;
    default:
      break;
  }
}

// Tells whether the document here can stand for the leader's. A refusal is noted and shown to the
// user at each call, so call it only for a window about to be opened.
bool ObserverSession::CanOpen(const WindowRecord& iWindow) {
  const std::string problem =
      rules::SharedDocumentProblem(Self(), iWindow.document, iWindow.digest);
  if (problem.empty()) return true;
  const std::string line = problem + ": the window " + Quoted(iWindow.name) +
                           " is not opened, and what the leader " +
                           "does there is not applied here";
  _link->Note(SessionNote::Fault, line);
  Self().ShowNotice({"coreview", "Document not opened", line});
  return false;
}

// Runs the handler at most once for a token that is repeated: a request that comes again gets the
// remembered answer, so that a lost reply can be sent anew without repeating the work.
void ObserverSession::Answer(const ControlRecord& iRequest) {
  switch (_answers.For(iRequest.token)) {
    case AnswerMemo::Reply::None:
      return;
    case AnswerMemo::Reply::Fresh:
      try {
        // Without a handler, an empty answer is remembered.
        _answers.Remember(_requestHandler ? _requestHandler(iRequest.text) : std::string());
      } catch (const std::exception& error) {
        // The exception stops here rather than reaching the link that delivered the frame.
        _link->Note(SessionNote::Fault, std::string("a request failed: ") + error.what());
      }
      break;
    case AnswerMemo::Reply::Again:
      break;
  }
  ControlRecord reply = Record(ControlType::Answer);
  reply.client = _client;
  reply.token = iRequest.token;
  reply.text = _answers.Answer();
  _link->PublishControl(reply);
}

}  // namespace vel
