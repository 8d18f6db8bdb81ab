#include "vel/nats/LeaderSession.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "Records.h"
#include "vel/VELFrmLayout.h"
#include "vel/service/DocumentDigest.h"
#include "vel/service/Duration.h"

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
  handlers.tick = [this](std::chrono::milliseconds iPaused) { OnTick(iPaused); };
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

void LeaderSession::BringInStep() {
  rules::ForceSynchro(Self(), Messengers());
  CarryCameras();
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
    if (member.standing != Standing::Left) names.push_back(member.name);
  return names;
}

std::vector<LeaderSession::MemberPresence> LeaderSession::Presence() const {
  std::vector<MemberPresence> presence;
  presence.reserve(_members.size());
  for (const Member& member : _members)
    presence.push_back({member.name,
                        member.catchingUp && member.standing == Standing::Connected
                            ? Standing::CatchingUp
                            : member.standing,
                        member.lastSeen});
  return presence;
}

std::vector<std::string> LeaderSession::Missing(const std::vector<std::string>& iNames) const {
  std::vector<std::string> missing;
  for (const std::string& name : iNames)
    if (const Member* member = FindMember(name); !member || member->standing == Standing::Left)
      missing.push_back(name);
  return missing;
}

void LeaderSession::Changed() {
  _rosterDue = true;
  if (_presenceListener) _presenceListener();
}

void LeaderSession::PublishRoster() {
  std::vector<RosterEntry> roster;
  for (const MemberPresence& member : Presence()) roster.push_back({member.name, member.standing});
  ControlRecord record = Record(ControlType::Roster);
  record.text = EncodeRoster(roster);
  _link->PublishControl(record);
  _rosterDue = false;
}

void LeaderSession::Left(Member& iMember, const std::string& iLine, SessionNote iKind) {
  iMember.standing = Standing::Left;
  iMember.catchingUp = false;
  iMember.claimant.reset();
  _link->Forget(iMember.name);
  _link->Note(iKind, iLine);
  Changed();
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
  // Which key a frame claims, read from its record before the seal is
  // checked: a hello's own, or that of the process whose place was taken back.
  const auto record = [&iFrame]() -> std::optional<ControlRecord> {
    if (iFrame.kind != FrameKind::Control || iFrame.parts != 1) return std::nullopt;
    Expected<ControlRecord> decoded = DecodeControl(iFrame.payload);
    return decoded ? std::optional<ControlRecord>(std::move(*decoded)) : std::nullopt;
  };
  if (iFrame.sequence != 0)
    if (const auto hello = record(); hello && hello->type == ControlType::Hello)
      return HelloKey(*hello);
  const Member* member = FindMember(iFrame.sender);
  if (!member) return std::nullopt;
  if (member->replaced)
    if (const auto claimed = record(); claimed && claimed->client == member->replaced->client)
      return member->replaced->key;
  return member->key;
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
  if (member && member->replaced && member->replaced->client == record.client) {
    Refuse(member->replaced->client, member->name + " takes part from another process now");
    member->replaced.reset();
    return;
  }
  if (!member || member->client != record.client) {
    // The process that its name had before it started again.
    _link->Drop(&SessionCounters::foreign, "dropped a frame of an earlier process of " +
                                               iFrame.sender + ", which has started again");
    return;
  }
  const bool alive = record.type == ControlType::Alive;
  if (alive ? record.beat <= member->lastBeat : iFrame.sequence <= member->lastSequence) {
    _link->Drop(&SessionCounters::stale,
                "dropped a copy of a frame of " + member->name + " already seen");
    return;
  }
  (alive ? member->lastBeat : member->lastSequence) = alive ? record.beat : iFrame.sequence;
  const bool wasGone = member->standing == Standing::Left;
  if (wasGone && member->unresponsive) return;
  Heard(*member, record.type);
  // Taken for gone while it was only slow, it was brought in step on its way back.
  if (wasGone && record.type != ControlType::ResyncAsk) return;
  switch (record.type) {
    case ControlType::ResyncAsk:
      ++_link->Counters().resyncs;
      _link->Note(SessionNote::Fault,
                  member->name + " asks for a resynchronization: " + record.text);
      Resync(*member, record.token);
      break;
    case ControlType::Answer:
      CaughtUp(*member, record.token);
      if (!_requests.empty() && _requests.front().book &&
          _requests.front().book->Answer(member->name, record.token, record.text))
        SettleRequests();
      break;
    case ControlType::Bye:
      if (member->standing != Standing::Left)
        Left(*member, member->name + " has left the co-review", SessionNote::Event);
      SettleRequests();
      SettleWaiters();
      break;
    default:
      break;
  }
}

void LeaderSession::Heard(Member& iMember, ControlType iType) {
  iMember.lastSeen = Clock::now();
  if (iMember.claimant) {
    // The one under that name is there: the other process took a name that is not its own.
    Refuse(iMember.claimant->client, "the name '" + iMember.name + "' is taken in this co-review");
    iMember.claimant.reset();
  }
  if (iMember.standing == Standing::Away) {
    iMember.standing = Standing::Connected;
    _link->Note(SessionNote::Progress, iMember.name + " is connected again");
    Changed();
  } else if (iMember.standing == Standing::Left && iType != ControlType::Bye) {
    iMember.standing = Standing::Connected;
    _link->Note(SessionNote::Fault, iMember.name + " is back in the co-review");
    Changed();
    SettleWaiters();
    // Whatever it missed meanwhile comes with its resynchronization.
    if (iType != ControlType::ResyncAsk) Resync(iMember);
  }
}

void LeaderSession::CaughtUp(Member& iMember, std::uint64_t iToken) {
  // Requests go out in order, after what the leader sent before them: an
  // answer to one asked after its forced synchronization shows it applied.
  if (!iMember.catchingUp || iToken <= iMember.caughtUpAfter) return;
  iMember.catchingUp = false;
  Changed();
}

void LeaderSession::OnHello(const SessionFrame& iFrame, const ControlRecord& iHello) {
  // Only a hello in one part had its seal checked with the key it holds: the
  // parts of one were checked with the key of the member its sender names.
  if (iFrame.parts != 1) {
    _link->Drop(&SessionCounters::malformed, "dropped a hello in more than one part", "hello");
    return;
  }
  const std::optional<KeyBytes> publicKey = PublicKeyOf(iHello);
  const std::optional<FrameKey> key = HelloKey(iHello);
  if (!publicKey || !key) {
    _link->Drop(&SessionCounters::malformed, "dropped a hello without a usable key", "hello");
    return;
  }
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
  const Process process{iHello.client, *publicKey, *key, iFrame.sequence};
  Member* member = FindMember(name);
  const bool sameKey = member && member->publicKey == process.publicKey;
  if (sameKey && iFrame.sequence <= member->lastSequence) {
    _link->Drop(&SessionCounters::stale, "dropped a copy of a hello of " + name);
    return;
  }
  if (!member || member->standing == Standing::Left) {
    if (Observers().size() >= _link->Settings().maxObservers) {
      Refuse(iHello.client, "the co-review takes at most " +
                                std::to_string(_link->Settings().maxObservers) + " observers");
      return;
    }
    if (!member) {
      Member newcomer;
      newcomer.name = name;
      _members.push_back(std::move(newcomer));
      member = &_members.back();
    }
    if (iHello.name.empty()) _lastNameGiven = name;
    member->unresponsive = false;
    Admit(*member, process, Admission::Newcomer);
  } else if (member->client == iHello.client) {
    // The same process says hello again (its welcome was lost), with its key.
    if (sameKey)
      Admit(*member, process, Admission::Again);
    else
      Refuse(iHello.client, "the name '" + name + "' is taken in this co-review");
  } else if (sameKey) {
    // Its key proves it is the same participant, started again.
    Admit(*member, process, Admission::TakenBack);
  } else {
    OnClaim(*member, process);
  }
}

void LeaderSession::OnClaim(Member& iMember, const Process& iProcess) {
  // A hello under the name of a member that may still be there, from a
  // process that does not prove it is that participant: it must not speak
  // for it. Held, it is refused once the one there is heard again; once the
  // one there has left, its next hello takes the name free.
  iMember.claimant = iProcess;
}

void LeaderSession::Admit(Member& iMember, const Process& iProcess, Admission iAdmission) {
  // The process it replaces is told, should it still be there.
  if (iAdmission == Admission::TakenBack) {
    iMember.replaced = Process{iMember.client, iMember.publicKey, iMember.key, 0};
    _link->Forget(iMember.name);
  }
  iMember.client = iProcess.client;
  iMember.publicKey = iProcess.publicKey;
  iMember.key = iProcess.key;
  iMember.lastSequence = iProcess.sequence;
  if (iAdmission != Admission::Again) iMember.lastBeat = 0;
  iMember.standing = Standing::Connected;
  iMember.lastSeen = Clock::now();
  iMember.claimant.reset();
  ControlRecord welcome = Record(ControlType::Welcome);
  welcome.client = iProcess.client;
  welcome.name = iMember.name;
  welcome.active = Active();
  if (Active()) welcome.windows = SharedWindowRecords();
  if (_setupProvider) welcome.text = _setupProvider();
  _link->PublishControl(welcome);
  if (iAdmission == Admission::Newcomer)
    _link->Note(SessionNote::Event, iMember.name + " takes part in the co-review");
  if (iAdmission == Admission::TakenBack)
    _link->Note(SessionNote::Event,
                iMember.name + " started again and takes its place in the co-review back");
  iMember.catchingUp = Active();
  iMember.caughtUpAfter = _lastToken;
  if (Active()) {
    if (iAdmission == Admission::Newcomer) {
      // As a joiner is brought in step in one process: every observer.
      BringInStep();
    } else {
      // The first welcome was lost, or this is a new process: this observer only.
      Directed(iMember.name, [this] { BringInStep(); });
    }
    // A request it owes an answer comes again, to the process that now answers.
    if (iAdmission == Admission::TakenBack && !_requests.empty() && _requests.front().book &&
        _requests.front().book->IsWaitingFor(iMember.name))
      SendRequest(iMember.name);
  }
  // Told once what brings it in step is out: a request asked from now on
  // comes after it.
  Changed();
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
  if (Active()) {
    Directed(iMember.name, [this] { BringInStep(); });
    const bool wasCatchingUp = std::exchange(iMember.catchingUp, true);
    iMember.caughtUpAfter = _lastToken;
    // Told once its standing says so: the host may ask it at once.
    if (!wasCatchingUp) Changed();
  }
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
    return iMember.standing == Standing::Left && iNow - iMember.lastSeen > forget;
  });
}

void LeaderSession::OnTick(std::chrono::milliseconds iPaused) {
  const DistributedSettings& settings = _link->Settings();
  const Clock::time_point now = Clock::now();
  // Back from a pause, what the observers sent meanwhile may not have been
  // read yet: the time this side was away counts against nobody, nor against
  // the answers awaited.
  for (Member& member : _members) member.lastSeen = std::min(member.lastSeen + iPaused, now);
  if (!_requests.empty() && _requests.front().book)
    _requests.front().started = std::min(_requests.front().started + iPaused, now);
  if (_link->Connected()) JudgeSilences();
  if (_rosterDue && _link->Connected()) PublishRoster();
  if (!_requests.empty() && _requests.front().book) {
    Request& request = _requests.front();
    if (_link->Connected() && now - request.started > settings.answerLimit) {
      for (const std::string& name : request.book->Waiting())
        if (Member* member = FindMember(name)) {
          member->unresponsive = true;
          Left(*member,
               name + " has left the co-review (no answer in " +
                   FormatDuration(settings.answerLimit) + ")",
               SessionNote::Fault);
        }
    } else if (_link->Connected() && now - request.sent > settings.retry) {
      request.sent = now;
      for (const std::string& name : request.book->Waiting()) SendRequest(name);
    }
  }
  SettleRequests();
  // Of those still owed an answer, once the departed are let go.
  if (!_requests.empty() && _requests.front().book) TellWaiting(_requests.front(), now);
  SettleWaiters();
  Prune(now);
}

void LeaderSession::TellWaiting(Request& ioRequest, Clock::time_point iNow) {
  const auto every = _link->Settings().silence;
  if (iNow - ioRequest.started < every || (ioRequest.told && iNow - *ioRequest.told < every))
    return;
  ioRequest.told = iNow;
  std::string names;
  for (const std::string& name : ioRequest.book->Waiting())
    names.append(names.empty() ? "" : ", ").append(name);
  // In whole rounds of the timeout: told as it passes each.
  const auto rounds = (iNow - ioRequest.started) / every;
  _link->Note(SessionNote::Progress,
              "waiting for " + names + " to answer (" + FormatDuration(every * rounds) + ")");
}

void LeaderSession::JudgeSilences() {
  const DistributedSettings& settings = _link->Settings();
  const Clock::time_point now = Clock::now();
  for (Member& member : _members) {
    if (member.standing == Standing::Left) continue;
    const auto silent =
        std::chrono::duration_cast<std::chrono::milliseconds>(now - member.lastSeen);
    if (silent > settings.silence) {
      Left(member,
           member.name + " has left the co-review (silent for " + FormatDuration(settings.silence) +
               ")",
           SessionNote::Fault);
    } else if (silent > settings.away && member.standing == Standing::Connected) {
      member.standing = Standing::Away;
      _link->Note(SessionNote::Progress,
                  member.name + " is away (silent for " + FormatDuration(settings.away) + ")");
      Changed();
    }
  }
}

void LeaderSession::Ask(std::string iTo, std::string iBody, std::function<void(Answers)> iDone) {
  _requests.push_back(
      {std::move(iTo), std::move(iBody), std::move(iDone), std::nullopt, {}, {}, {}});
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
