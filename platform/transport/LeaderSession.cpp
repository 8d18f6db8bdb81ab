#include "vel/run/LeaderSession.h"

#include <algorithm>
#include <random>
#include <stdexcept>
#include <utility>

#include "Records.h"
#include "vel/VELFrmLayout.h"
#include "vel/run/DocumentDigest.h"
#include "vel/run/Duration.h"

namespace vel {
namespace {

using detail::Record;

std::uint32_t NewEpoch() {
  std::random_device device;
  std::uniform_int_distribution<std::uint32_t> draw(1, 0x7fffffff);
  return draw(device);
}

}  // namespace

LeaderSession::LeaderSession(Participant& iSelf, DistributedSettings iSettings, RunLoop& iRunLoop)
    : _runLoop(iRunLoop),
      _views(&iRunLoop, [this](const std::string& iWindow, const Camera& iCamera) {
        CarryView(iWindow, iCamera);
      }) {
  if (const std::string problem = SessionIdProblem(iSettings.session); !problem.empty())
    throw std::runtime_error(problem);
  if (iSettings.nats.name.empty())
    iSettings.nats.name = "coreview " + iSettings.session + " " + std::string(kLeaderName);
  SessionLink::Handlers handlers;
  handlers.frame = [this](const SessionFrame& iFrame, const std::optional<ControlRecord>& iRecord) {
    OnFrame(iFrame, iRecord);
  };
  handlers.event = [this](SessionLink::Event iEvent) { OnEvent(iEvent); };
  handlers.tick = [this](std::chrono::milliseconds iPaused) { OnTick(iPaused); };
  Expected<std::unique_ptr<SessionLink>> link = SessionLink::Open(
      SessionLink::Side::Leader, std::move(iSettings), iRunLoop, std::string(kLeaderName),
      std::string(kLeaderName), SequenceOfEpoch(NewEpoch()), std::move(handlers));
  if (!link) throw std::runtime_error(link.GetStatus().Why());
  _link = std::move(*link);
  _seat = std::make_unique<LeaderSeat>(iSelf, static_cast<LeaderSeat::Carrier&>(*this));
}

LeaderSession::~LeaderSession() {
  Self().View().SetCarrier({});
  _link->Close(ControlType::Close);
  _seat.reset();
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
  // The digest of a document read from a file, never its content: each
  // observer reads its own copy.
  share.windows.push_back({iDocument, iWindow, -1, false, rules::DigestOf(Self(), iDocument)});
  _link->PublishControl(share);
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
  iMember.claimant.clear();
  _link->Note(iKind, iLine);
  Changed();
}

void LeaderSession::OnFrame(const SessionFrame& iFrame,
                            const std::optional<ControlRecord>& iRecord) {
  // Observers' messages are never carried.
  if (!iRecord) {
    ++_link->Counters().foreign;
    return;
  }
  const ControlRecord& record = *iRecord;
  if (record.type == ControlType::Hello) {
    OnHello(iFrame.sender, record);
    SettleWaiters();
    return;
  }
  Member* member = FindMember(iFrame.sender);
  if (member && !member->replaced.empty() && member->replaced == record.client) {
    Refuse(member->replaced, member->name + " takes part from another process now");
    member->replaced.clear();
  }
  if (!member || member->client != record.client) {
    // A sign of life before its hello was answered claims nothing.
    if (record.type != ControlType::Alive) ++_link->Counters().foreign;
    return;
  }
  const bool wasGone = member->standing == Standing::Left;
  Heard(*member, record.type);
  // Taken for gone while it was only slow, it was brought in step on its way back.
  if (wasGone && record.type != ControlType::ResyncAsk) return;
  switch (record.type) {
    case ControlType::ResyncAsk:
      ++_link->Counters().resyncs;
      _link->Note(SessionNote::Fault,
                  member->name + " asks for a resynchronization: " + record.text);
      Resync(*member);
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
  if (!iMember.claimant.empty()) {
    // The one under that name is there: the other process took a name that is not its own.
    Refuse(iMember.claimant, "the name '" + iMember.name + "' is taken in this co-review");
    iMember.claimant.clear();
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

void LeaderSession::OnHello(const std::string& iSender, const ControlRecord& iHello) {
  std::string name = iHello.name;
  if (name.empty()) {
    // Observers are numbered as they come, after every name used so far.
    std::vector<std::string> names;
    for (const Member& member : _members) names.push_back(member.name);
    name = NextObserverName(names);
  } else if (iSender != name) {
    ++_link->Counters().foreign;
    return;
  }
  if (const std::string problem = ParticipantNameProblem(name); !problem.empty()) {
    Refuse(iHello.client, problem);
    return;
  }
  Member* member = FindMember(name);
  if (!member) {
    Member newcomer;
    newcomer.name = name;
    _members.push_back(std::move(newcomer));
    Admit(_members.back(), iHello.client, Admission::Newcomer);
  } else if (member->standing == Standing::Left) {
    Admit(*member, iHello.client, Admission::Newcomer);
  } else if (member->client == iHello.client) {
    Admit(*member, iHello.client, Admission::Again);
  } else {
    OnClaim(*member, iHello.client);
  }
}

void LeaderSession::OnClaim(Member& iMember, const std::string& iClient) {
  // A process that restarted says hello under its name while the one before
  // may not look gone yet. The name is all that its hello shows (one that
  // proved it is the same participant could take its place at once): the one
  // there is taken for gone once it has been silent for a while, else the
  // newcomer is refused when the one there is heard again.
  if (Clock::now() - iMember.lastSeen >= _link->Settings().away) {
    Admit(iMember, iClient, Admission::TakenBack);
    return;
  }
  iMember.claimant = iClient;
}

void LeaderSession::Admit(Member& iMember, const std::string& iClient, Admission iAdmission) {
  // The process it replaces is told, should it still be there.
  if (iAdmission == Admission::TakenBack) iMember.replaced = iMember.client;
  iMember.client = iClient;
  iMember.standing = Standing::Connected;
  iMember.lastSeen = Clock::now();
  iMember.claimant.clear();
  ControlRecord welcome = Record(ControlType::Welcome);
  welcome.client = iClient;
  welcome.name = iMember.name;
  welcome.active = Active();
  if (Active()) welcome.windows = detail::ToRecords(rules::SharedWindowsOf(Self()));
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

void LeaderSession::Resync(Member& iMember) {
  ControlRecord resync = Record(ControlType::Resync);
  resync.to = iMember.name;
  resync.active = Active();
  if (Active()) resync.windows = detail::ToRecords(rules::SharedWindowsOf(Self()));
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

void LeaderSession::OnTick(std::chrono::milliseconds iPaused) {
  const DistributedSettings& settings = _link->Settings();
  const Clock::time_point now = Clock::now();
  // Back from a pause, what the observers sent meanwhile may not have been
  // read yet: the time this side was away counts against nobody.
  for (Member& member : _members) member.lastSeen = std::min(member.lastSeen + iPaused, now);
  if (_link->Connected()) JudgeSilences();
  if (_rosterDue && _link->Connected()) PublishRoster();
  if (!_requests.empty() && _requests.front().book) {
    Request& request = _requests.front();
    if (now - request.started > settings.answerLimit) {
      for (const std::string& name : request.book->Waiting())
        if (Member* member = FindMember(name))
          Left(*member,
               name + " has left the co-review (no answer in " +
                   FormatDuration(settings.answerLimit) + ")",
               SessionNote::Fault);
    } else if (_link->Connected() && now - request.sent > settings.retry) {
      request.sent = now;
      for (const std::string& name : request.book->Waiting()) SendRequest(name);
    }
  }
  SettleRequests();
  // Of those still owed an answer, once the departed are let go.
  if (!_requests.empty() && _requests.front().book) TellWaiting(_requests.front(), now);
  SettleWaiters();
}

void LeaderSession::TellWaiting(Request& ioRequest, Clock::time_point iNow) {
  const auto every = _link->Settings().silence;
  if (iNow - ioRequest.started < every || iNow - ioRequest.told < every) return;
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
    // A claim to the name of one that stays silent: the claimant takes its place.
    if (!member.claimant.empty() && silent >= settings.away) {
      Admit(member, std::string(member.claimant), Admission::TakenBack);
      continue;
    }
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
