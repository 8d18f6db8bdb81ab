#include "vel/run/LeaderSession.h"

#include <algorithm>
#include <stdexcept>

#include "Records.h"
#include "vel/VELFrmLayout.h"
#include "vel/run/DocumentDigest.h"

namespace vel {
namespace {

using detail::Record;

bool IsZero(const SessionSecret& iSecret) {
  return std::all_of(iSecret.bytes.begin(), iSecret.bytes.end(),
                     [](std::uint8_t iByte) { return iByte == 0; });
}

// A hello's public key, when the record holds one.
std::optional<KeyBytes> PublicKeyOf(const ControlRecord& iRecord) {
  if (iRecord.key.size() != kKeyBytes) return std::nullopt;
  KeyBytes key{};
  std::copy(iRecord.key.begin(), iRecord.key.end(), key.begin());
  return key;
}

// Gone for that many silences, a member is forgotten.
constexpr int kForgetAfterSilences = 10;

}  // namespace

LeaderSession::LeaderSession(Participant& iSelf, DistributedSettings iSettings, RunLoop& iRunLoop)
    : _runLoop(iRunLoop),
      _secret(IsZero(iSettings.secret) ? SessionSecret::Generate() : iSettings.secret),
      _epoch(NewEpoch()),
      _agreement(AgreementKey::Generate()),
      _views(&iRunLoop, [this](const std::string& iWindow, const Camera& iCamera) {
        CarryView(iWindow, iCamera);
      }) {
  if (const std::string problem = SessionIdProblem(iSettings.session); !problem.empty())
    throw std::runtime_error(problem);
  if (iSettings.nats.name.empty())
    iSettings.nats.name = "coreview " + iSettings.session + " " + std::string(kLeaderName);
  SessionLink::Handlers handlers;
  handlers.key = [this](const SessionFrame& iFrame) { return KeyOf(iFrame); };
  handlers.frame = [this](const SessionFrame& iFrame, const std::optional<ControlRecord>& iRecord) {
    OnFrame(iFrame, iRecord);
  };
  handlers.event = [this](SessionLink::Event iEvent) { OnEvent(iEvent); };
  handlers.tick = [this] { OnTick(); };
  SessionLink::Sealing sealing{LeaderFrameKey(_secret, iSettings.session), _epoch,
                               std::string(_agreement.Public().begin(), _agreement.Public().end()),
                               true};
  Expected<std::unique_ptr<SessionLink>> link = SessionLink::Open(
      SessionLink::Side::Leader, std::move(iSettings), iRunLoop, std::string(kLeaderName),
      std::string(kLeaderName), 0, std::move(sealing), std::move(handlers));
  if (!link) throw std::runtime_error(link.GetStatus().Why());
  _link = std::move(*link);
  _seat = std::make_unique<LeaderSeat>(iSelf, static_cast<LeaderSeat::Carrier&>(*this));
}

LeaderSession::~LeaderSession() {
  Self().View().SetCarrier({});
  _link->Close(ControlType::Close);
  _seat.reset();
}

Invite LeaderSession::SessionInvite() const {
  return {_link->Settings().session, _secret};
}

void LeaderSession::SetNoteListener(SessionNoteListener iListener) {
  _link->SetNoteListener(std::move(iListener));
}

void LeaderSession::CarryMessage(std::string_view iMessenger, std::string_view iBytes) {
  _views.Flush();
  _link->Publish(FrameKind::Message, std::string(iMessenger), std::string(iBytes));
}

void LeaderSession::CarryShare(const std::string& iDocument, const std::string& iWindow) {
  _views.Flush();
  ControlRecord share = Record(ControlType::Share);
  share.windows.push_back({iDocument, iWindow, -1, false, rules::DigestOf(Self(), iDocument),
                           _definitionProvider ? _definitionProvider(iDocument) : ""});
  _link->PublishControl(share);
}

void LeaderSession::BeforeCatchUp() {
  if (_catchUp) _catchUp();
}

void LeaderSession::CarryView(const std::string& iWindow, const Camera& iCamera) {
  ControlRecord view = Record(ControlType::View);
  view.name = iWindow;
  view.text = EncodeCamera(iCamera);
  _link->PublishControl(view);
}

void LeaderSession::CarryCameras() {
  _views.Flush();
  for (const auto& [window, camera] : Self().View().Cameras())
    if (rules::SharesWindow(Self(), window)) CarryView(window, camera);
}

void LeaderSession::Start() {
  // Observers start before anything the leader's messengers send.
  _seat->Start(_link->Settings().session,
               [this] { _link->PublishControl(Record(ControlType::Start)); });
  Self().View().SetCarrier([this](const std::string& iWindow, const Camera& iCamera) {
    if (rules::SharesWindow(Self(), iWindow)) _views.Offer(iWindow, iCamera);
  });
}

void LeaderSession::End() {
  Self().View().SetCarrier({});
  _views.Flush();
  _seat->End([this] { _link->PublishControl(Record(ControlType::End)); });
}

void LeaderSession::Sync() {
  _seat->Sync();
}

LeaderSession::Member* LeaderSession::FindMember(std::string_view iName) {
  for (Member& member : _members)
    if (member.name == iName) return &member;
  return nullptr;
}

const LeaderSession::Member* LeaderSession::FindMember(std::string_view iName) const {
  for (const Member& member : _members)
    if (member.name == iName) return &member;
  return nullptr;
}

std::vector<std::string> LeaderSession::Observers() const {
  std::vector<std::string> names;
  for (const Member& member : _members)
    if (!member.gone) names.push_back(member.name);
  return names;
}

std::vector<std::string> LeaderSession::Missing(const std::vector<std::string>& iNames) const {
  std::vector<std::string> missing;
  for (const std::string& name : iNames)
    if (const Member* member = FindMember(name); !member || member->gone) missing.push_back(name);
  return missing;
}

void LeaderSession::Left(Member& iMember, const std::string& iLine, SessionNote iKind) {
  iMember.gone = true;
  _link->Forget(iMember.name);
  _link->Note(iKind, iLine);
}

std::vector<WindowRecord> LeaderSession::SharedWindowRecords() {
  std::vector<WindowRecord> windows = detail::ToRecords(rules::SharedWindowsOf(Self()));
  if (_definitionProvider)
    for (WindowRecord& window : windows) window.definition = _definitionProvider(window.document);
  return windows;
}

std::optional<FrameKey> LeaderSession::HelloKey(const ControlRecord& iHello) const {
  const std::optional<KeyBytes> theirs = PublicKeyOf(iHello);
  if (!theirs) return std::nullopt;
  Expected<FrameKey> key =
      PairwiseKey(_secret, _link->Settings().session, _agreement, *theirs, true);
  return key ? std::optional<FrameKey>(*key) : std::nullopt;
}

std::optional<FrameKey> LeaderSession::KeyOf(const SessionFrame& iFrame) const {
  if (iFrame.kind == FrameKind::Control && iFrame.parts == 1 && iFrame.sequence != 0) {
    Expected<ControlRecord> record = DecodeControl(iFrame.payload);
    if (record && record->type == ControlType::Hello) return HelloKey(*record);
  }
  const Member* member = FindMember(iFrame.sender);
  return member ? std::optional<FrameKey>(member->key) : std::nullopt;
}

void LeaderSession::OnFrame(const SessionFrame& iFrame,
                            const std::optional<ControlRecord>& iRecord) {
  // Observers' messages are never carried.
  if (!iRecord) {
    _link->Drop(&SessionCounters::foreign, "dropped a messenger's message from observer " +
                                               iFrame.sender + ": only the leader's are carried");
    return;
  }
  const ControlRecord& record = *iRecord;
  if (iFrame.epoch != _epoch) {
    _link->Drop(&SessionCounters::stale,
                "dropped a frame of " + iFrame.sender + " for an earlier leader of this session");
    return;
  }
  if (record.type == ControlType::Hello) {
    OnHello(iFrame, record);
    SettleWaiters();
    return;
  }
  Member* member = FindMember(iFrame.sender);
  if (!member || member->client != record.client) {
    // The process that its name had before it started again.
    _link->Drop(&SessionCounters::foreign, "dropped a frame of an earlier process of " +
                                               iFrame.sender + ", which has started again");
    return;
  }
  const bool alive = record.type == ControlType::Alive;
  if (alive ? record.token <= member->lastBeat : iFrame.sequence <= member->lastSequence) {
    _link->Drop(&SessionCounters::stale,
                "dropped a copy of a frame of " + member->name + " already seen");
    return;
  }
  (alive ? member->lastBeat : member->lastSequence) = alive ? record.token : iFrame.sequence;
  if (member->gone && member->unresponsive) return;
  member->lastSeen = Clock::now();
  if (member->gone && record.type != ControlType::Bye) {
    // Taken for gone while it was only slow: it takes part again, brought in
    // step in case it missed something meanwhile.
    member->gone = false;
    _link->Note(SessionNote::Fault, member->name + " is back in the co-review");
    SettleWaiters();
    if (record.type != ControlType::ResyncAsk) {
      Resync(*member);
      return;
    }
  }
  switch (record.type) {
    case ControlType::ResyncAsk:
      ++_link->Counters().resyncs;
      _link->Note(SessionNote::Fault,
                  member->name + " asks for a resynchronization: " + record.text);
      Resync(*member, record.token);
      break;
    case ControlType::Answer:
      if (!_requests.empty() && _requests.front().book &&
          _requests.front().book->Answer(member->name, record.token, record.text))
        SettleRequests();
      break;
    case ControlType::Bye:
      if (!member->gone)
        Left(*member, member->name + " has left the co-review", SessionNote::Event);
      SettleRequests();
      SettleWaiters();
      break;
    default:
      break;
  }
}

LeaderSession::Claim LeaderSession::ClaimOf(const Member* iMember, const SessionFrame& iFrame,
                                            const ControlRecord& iHello,
                                            const KeyBytes& iPublicKey) const {
  const bool sameKey = iMember && iMember->publicKey == iPublicKey;
  if (sameKey && iFrame.sequence <= iMember->lastSequence) return Claim::Copy;
  if (!iMember || iMember->gone) return Claim::Newcomer;
  if (iMember->client == iHello.client) return sameKey ? Claim::Again : Claim::NameTaken;
  return sameKey ? Claim::SameParticipant : Claim::NameTaken;
}

void LeaderSession::OnHello(const SessionFrame& iFrame, const ControlRecord& iHello) {
  std::string name = iHello.name;
  if (name.empty()) {
    // Observers are numbered as they come, after every name given so far.
    std::vector<std::string> names{_lastNameGiven};
    for (const Member& member : _members) names.push_back(member.name);
    name = NextObserverName(names);
  } else if (iFrame.sender != name) {
    _link->Drop(&SessionCounters::foreign, "dropped a hello that names another than its sender");
    return;
  }
  if (const std::string problem = ParticipantNameProblem(name); !problem.empty()) {
    Refuse(iHello.client, problem);
    return;
  }
  // KeyOf checked the seal with this very key.
  const KeyBytes publicKey = *PublicKeyOf(iHello);
  Member* member = FindMember(name);
  const Claim claim = ClaimOf(member, iFrame, iHello, publicKey);
  switch (claim) {
    case Claim::Copy:
      _link->Drop(&SessionCounters::stale, "dropped a copy of a hello of " + name);
      return;
    case Claim::NameTaken:
      Refuse(iHello.client, "the name '" + name + "' is taken in this co-review");
      return;
    case Claim::Newcomer:
      if (Observers().size() >= _link->Settings().maxObservers) {
        Refuse(iHello.client, "the co-review takes at most " +
                                  std::to_string(_link->Settings().maxObservers) + " observers");
        return;
      }
      if (!member) {
        _members.push_back({});
        member = &_members.back();
        member->name = name;
      }
      member->unresponsive = false;
      break;
    case Claim::Again:
    case Claim::SameParticipant:
      break;
  }
  if (iHello.name.empty()) _lastNameGiven = name;
  member->client = iHello.client;
  member->publicKey = publicKey;
  member->key = *HelloKey(iHello);
  member->lastSequence = iFrame.sequence;
  if (claim != Claim::Again) member->lastBeat = 0;
  member->gone = false;
  member->lastSeen = Clock::now();
  ControlRecord welcome = Record(ControlType::Welcome);
  welcome.client = iHello.client;
  welcome.name = name;
  welcome.active = Active();
  if (Active()) welcome.windows = SharedWindowRecords();
  if (_setupProvider) welcome.text = _setupProvider();
  _link->PublishControl(welcome);
  if (claim == Claim::Newcomer)
    _link->Note(SessionNote::Event, name + " takes part in the co-review");
  if (claim == Claim::SameParticipant)
    _link->Note(SessionNote::Fault, name + " has started again and takes its place back");
  if (!Active()) return;
  if (claim == Claim::Newcomer) {
    // As a joiner is brought in step in one process: every observer.
    rules::ForceSynchro(Self(), Messengers());
    CarryCameras();
  } else {
    // The first welcome may have been lost, or the process is new: this
    // observer only.
    Directed(name, [this] {
      rules::ForceSynchro(Self(), Messengers());
      CarryCameras();
    });
  }
}

void LeaderSession::Refuse(const std::string& iClient, const std::string& iWhy) {
  ControlRecord refuse = Record(ControlType::Refuse);
  refuse.client = iClient;
  refuse.text = iWhy;
  _link->PublishControl(refuse);
}

void LeaderSession::Directed(const std::string& iName, const std::function<void()>& iBody) {
  ControlRecord only = Record(ControlType::Only);
  only.to = iName;
  _link->PublishControl(only);
  iBody();
  _link->PublishControl(Record(ControlType::All));
}

void LeaderSession::Resync(Member& iMember, std::uint64_t iToken) {
  ControlRecord resync = Record(ControlType::Resync);
  resync.to = iMember.name;
  resync.token = iToken;
  resync.active = Active();
  if (Active()) resync.windows = SharedWindowRecords();
  _link->PublishControl(resync);
  if (Active())
    Directed(iMember.name, [this] {
      rules::ForceSynchro(Self(), Messengers());
      CarryCameras();
    });
  // A request that it may have dropped meanwhile comes again.
  if (!_requests.empty() && _requests.front().book &&
      _requests.front().book->IsWaitingFor(iMember.name))
    SendRequest(iMember.name);
}

void LeaderSession::OnEvent(SessionLink::Event iEvent) {
  if (iEvent != SessionLink::Event::Reconnected) return;
  for (Member& member : _members) member.lastSeen = Clock::now();
}

void LeaderSession::Prune(Clock::time_point iNow) {
  const auto forget = _link->Settings().silence * kForgetAfterSilences;
  std::erase_if(_members, [&](const Member& iMember) {
    return iMember.gone && iNow - iMember.lastSeen > forget;
  });
}

void LeaderSession::OnTick() {
  const DistributedSettings& settings = _link->Settings();
  const Clock::time_point now = Clock::now();
  // Signs of life and answers may be waiting behind a long action: silence
  // is judged only once everything that arrived has been seen.
  const bool judge = _link->Connected() && _runLoop.Pending() == 0;
  if (judge)
    for (Member& member : _members)
      if (!member.gone && now - member.lastSeen > settings.silence)
        Left(member,
             member.name + " has left the co-review (silent for " +
                 std::to_string(settings.silence.count()) + " ms)",
             SessionNote::Fault);
  if (!_requests.empty() && _requests.front().book) {
    Request& request = _requests.front();
    if (judge && now - request.started > settings.answerLimit) {
      for (const std::string& name : request.book->Waiting())
        if (Member* member = FindMember(name)) {
          member->unresponsive = true;
          Left(*member,
               name + " has left the co-review (no answer in " +
                   std::to_string(settings.answerLimit.count()) + " ms)",
               SessionNote::Fault);
        }
    } else if (_link->Connected() && now - request.sent > settings.retry) {
      request.sent = now;
      for (const std::string& name : request.book->Waiting()) SendRequest(name);
    }
  }
  SettleRequests();
  SettleWaiters();
  Prune(now);
}

void LeaderSession::Ask(std::string iTo, std::string iBody, std::function<void(Answers)> iDone) {
  _requests.push_back({std::move(iTo), std::move(iBody), std::move(iDone), std::nullopt, {}, {}});
  SettleRequests();
}

void LeaderSession::SettleRequests() {
  while (!_requests.empty()) {
    Request& request = _requests.front();
    if (!request.book) {
      std::vector<std::string> waiting =
          request.to.empty() ? Observers() : std::vector<std::string>{request.to};
      if (!request.to.empty() && !Missing({request.to}).empty()) waiting.clear();
      request.book.emplace(++_lastToken, std::move(waiting));
      request.started = request.sent = Clock::now();
      if (!request.book->Done()) SendRequest(request.to);
    }
    for (const std::string& name : Missing(request.book->Waiting())) request.book->Drop(name);
    if (!request.book->Done()) return;
    _runLoop.Post(
        [done = std::move(request.done), answers = request.book->TakeAnswers()] { done(answers); });
    _requests.pop_front();
  }
}

void LeaderSession::SendRequest(const std::string& iTo) {
  // A request sees what the leader sent before it, held cameras included.
  _views.Flush();
  const Request& current = _requests.front();
  ControlRecord request = Record(ControlType::Request);
  request.to = iTo;
  request.token = current.book->Token();
  request.text = current.body;
  _link->PublishControl(request);
}

void LeaderSession::WaitForObservers(const std::vector<std::string>& iNames,
                                     std::chrono::milliseconds iLimit,
                                     std::function<void(std::vector<std::string>)> iDone) {
  When([this, iNames] { return Missing(iNames).empty(); }, iLimit,
       [this, iNames, done = std::move(iDone)](bool) {
         _runLoop.Post([done, missing = Missing(iNames)] { done(missing); });
       });
}

void LeaderSession::WaitForObserverCount(std::size_t iCount, std::chrono::milliseconds iLimit,
                                         std::function<void(bool)> iDone) {
  When([this, iCount] { return Observers().size() >= iCount; }, iLimit,
       [this, done = std::move(iDone)](bool iMet) { _runLoop.Post([done, iMet] { done(iMet); }); });
}

void LeaderSession::When(std::function<bool()> iMet, std::chrono::milliseconds iLimit,
                         std::function<void(bool)> iResolve) {
  _waiters.push_back({std::move(iMet), Clock::now() + iLimit, std::move(iResolve)});
  SettleWaiters();
}

void LeaderSession::SettleWaiters() {
  const Clock::time_point now = Clock::now();
  std::vector<std::pair<std::function<void(bool)>, bool>> settled;
  std::erase_if(_waiters, [&](Waiter& iWaiter) {
    const bool met = iWaiter.met();
    if (!met && now < iWaiter.deadline) return false;
    settled.emplace_back(std::move(iWaiter.resolve), met);
    return true;
  });
  for (auto& [resolve, met] : settled) resolve(met);
}

}  // namespace vel
