#include "vel/nats/LeaderSession.h"

#include <algorithm>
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
  // The copy below writes as many bytes as the record holds into a fixed array, so any other
  // length has to be turned away first.
  if (iRecord.key.size() != kKeyBytes) return std::nullopt;
  KeyBytes key{};
  std::copy(iRecord.key.begin(), iRecord.key.end(), key.begin());
  return key;
}

// Gone for that many silences, a member is forgotten.
constexpr int kForgetAfterSilences = 10;
// Keys agreed lately, kept for the hellos that come again, and keys that left
// answering nothing.
constexpr std::size_t kAgreementsKept = 64;
constexpr std::size_t kUnresponsiveKept = 1024;

std::string KeyString(const KeyBytes& iKey) {
  return std::string(iKey.begin(), iKey.end());
}

}  // namespace

Expected<std::unique_ptr<LeaderSession>> LeaderSession::Open(Participant& iSelf,
                                                             DistributedSettings iSettings,
                                                             RunLoop& iRunLoop) {
  if (const std::string problem = SessionIdProblem(iSettings.session); !problem.empty())
    return Status::BadInput(problem);
  Expected<SessionSecret> secret =
      IsZero(iSettings.secret) ? SessionSecret::Generate() : Expected(iSettings.secret);
  if (!secret) return secret.GetStatus();
  Expected<SigningKey> signer =
      iSettings.signing ? Expected(*iSettings.signing) : SigningKey::Generate();
  if (!signer) return signer.GetStatus();
  Expected<AgreementKey> agreement = AgreementKey::Generate();
  if (!agreement) return agreement.GetStatus();
  std::unique_ptr<LeaderSession> session(
      new LeaderSession(iSettings, iRunLoop, *secret, *signer, *agreement));
  if (Status connected = session->Connect(iSelf, std::move(iSettings)); !connected)
    return connected;
  return session;
}

LeaderSession::LeaderSession(const DistributedSettings& iSettings, RunLoop& iRunLoop,
                             const SessionSecret& iSecret, const SigningKey& iSigner,
                             const AgreementKey& iAgreement)
    : _runLoop(iRunLoop),
      _secret(iSecret),
      _signer(std::make_shared<const SigningKey>(iSigner)),
      _epoch(std::max<std::uint64_t>(iSettings.epoch, 1)),
      _helloKey(HelloKey(_secret, iSettings.session)),
      _agreement(iAgreement),
      _hellos(iSettings.hellos),
      _resyncs(iSettings.resyncs),
      _views(&iRunLoop, [this](const std::string& iWindow, const Camera& iCamera) {
        CarryView(iWindow, iCamera);
      }) {}

Status LeaderSession::Connect(Participant& iSelf, DistributedSettings iSettings) {
  if (iSettings.nats.name.empty())
    iSettings.nats.name = "coreview " + iSettings.session + " " + std::string(kLeaderName);
  SessionLink::Sealing sealing{FrameSeal(_signer), _epoch,
                               std::string(_agreement.Public().begin(), _agreement.Public().end()),
                               true};
  Expected<std::unique_ptr<SessionLink>> link = SessionLink::Open(
      SessionLink::Side::Leader, std::move(iSettings), _runLoop, std::string(kLeaderName),
      std::string(kLeaderName), 0, std::move(sealing), *this);
  if (!link) return link.GetStatus();
  _link = std::move(*link);
  _seat = std::make_unique<LeaderSeat>(iSelf, static_cast<LeaderSeat::Carrier&>(*this));
  return Status();
}

LeaderSession::~LeaderSession() {
  // One that never connected has neither.
  if (!_seat) return;
  for (const Request& request : _requests) _runLoop.Cancel(request.patience);
  Self().View().SetCarrier({});
  _link->Close(ControlType::Close);
  _seat.reset();
}

Invite LeaderSession::SessionInvite() const {
  return {_link->Settings().session, _secret, _signer->Public()};
}

void LeaderSession::SetNoteListener(SessionNoteListener iListener) {
  _link->SetNoteListener(std::move(iListener));
}

void LeaderSession::CarryMessage(std::string_view iMessenger, std::string_view iBytes) {
  // A camera still held by _views was set before this message, so it goes out first and observers
  // receive both in the order they happened.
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

// Flushing first keeps a held, older camera from going out after the current one sent below and
// undoing it.
void LeaderSession::CarryCameras() {
  _views.Flush();
  for (const auto& [window, camera] : Self().View().Cameras())
    if (rules::SharesWindow(Self(), window)) CarryView(window, camera);
}

// Needs an active review. It publishes to whoever is listening at that moment, so Admit and Resync
// wrap it in Directed when a single observer is meant.
void LeaderSession::BringInStep() {
  rules::ForceSynchro(Self(), Messengers());
  CarryCameras();
}

void LeaderSession::Start() {
  // Observers start before anything the leader's messengers send.
  _seat->Start(_link->Settings().session,
               [this] { _link->PublishControl(Record(ControlType::Start)); });
  // Cameras of windows that are not shared stop here. The others are offered to _views, which
  // calls CarryView when it lets one go.
  Self().View().SetCarrier([this](const std::string& iWindow, const Camera& iCamera) {
    if (rules::SharesWindow(Self(), iWindow)) _views.Offer(iWindow, iCamera);
  });
}

// The carrier is removed before the flush so that no new camera gets held, and the flush comes
// before the End record so that the last cameras still belong to the review.
void LeaderSession::End() {
  Self().View().SetCarrier({});
  _views.Flush();
  _seat->End([this] { _link->PublishControl(Record(ControlType::End)); });
}

void LeaderSession::Sync() {
  _seat->Sync();
}

// Null when the name is unknown. The pointer leads into _members, so it must not be kept past a
// call to Prune, which may erase the entry.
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

// An observer that is away still counts as present here. The admission limit, requests to everyone
// and WaitForObserverCount therefore include it until it has left.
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
                        member.lastSeen, member.catchingUp});
  return presence;
}

// A name is missing when it was never admitted or has left. With A connected, B away and C left,
// asking for A, B, C and D gives C and D.
std::vector<std::string> LeaderSession::Missing(const std::vector<std::string>& iNames) const {
  std::vector<std::string> missing;
  for (const std::string& name : iNames)
    if (const Member* member = FindMember(name); !member || member->standing == Standing::Left)
      missing.push_back(name);
  return missing;
}

void LeaderSession::Changed() {
  _rosterDue = true;
  // Told once what changed it is over (nothing of the host runs inside the
  // session's own work), once for all that changed meanwhile.
  if (!_presenceListener || std::exchange(_presenceDue, true)) return;
  _runLoop.Post([this, alive = std::weak_ptr<bool>(_alive)] {
    if (!alive.lock()) return;
    _presenceDue = false;
    if (_presenceListener) _presenceListener();
  });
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
  iMember.owed.reset();
  iMember.resyncDue.reset();
  if (iMember.unresponsive) {
    if (_unresponsive.size() == kUnresponsiveKept) _unresponsive.pop_front();
    _unresponsive.push_back(iMember.publicKey);
  }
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

std::optional<FrameKey> LeaderSession::KnownKey(const KeyBytes& iTheirs) const {
  for (const auto& [key, agreed] : _agreed)
    if (key == iTheirs) return agreed;
  for (const Member& member : _members)
    if (member.publicKey == iTheirs) return member.key;
  return std::nullopt;
}

std::optional<FrameKey> LeaderSession::AgreedKey(const ControlRecord& iHello) {
  const std::optional<KeyBytes> theirs = PublicKeyOf(iHello);
  if (!theirs) return std::nullopt;
  // A hello is checked, then taken: one agreement for both, and none again
  // for a key that said hello a moment ago or takes part.
  if (std::optional<FrameKey> known = KnownKey(*theirs)) return known;
  Expected<FrameKey> key =
      PairwiseKey(_secret, _link->Settings().session, _agreement, *theirs, true);
  if (!key) return std::nullopt;
  if (_agreed.size() == kAgreementsKept) _agreed.pop_front();
  _agreed.emplace_back(*theirs, *key);
  return *key;
}

std::optional<FrameKey> LeaderSession::KeyOf(const SessionFrame& iFrame, bool& oTold) {
  // Which key a frame claims, read from its record before the seal is
  // checked: a hello's own, or that of the process whose place was taken back.
  const auto record = [&iFrame]() -> std::optional<ControlRecord> {
    if (iFrame.kind != FrameKind::Control || iFrame.parts != 1) return std::nullopt;
    Expected<ControlRecord> decoded = DecodeControl(iFrame.payload);
    return decoded ? std::optional<ControlRecord>(std::move(*decoded)) : std::nullopt;
  };
  if (iFrame.sequence != 0)
    if (const auto hello = record(); hello && hello->type == ControlType::Hello) {
      // Only the invited can tag a hello: anyone else's costs no agreement.
      if (hello->text != HelloTag(_helloKey, iFrame, *hello)) {
        _link->Drop(&SessionCounters::forged,
                    "dropped a hello whose tag is not the session's: its sender holds no invite");
        oTold = true;
        return std::nullopt;
      }
      // An agreement for a key not heard lately costs the most: so many a
      // second at most. Its sender says hello again in a while.
      const std::optional<KeyBytes> theirs = PublicKeyOf(*hello);
      if (theirs && !KnownKey(*theirs) && !_hellos.Take(Clock::now())) {
        _link->Drop(&SessionCounters::overLimit,
                    "dropped a hello of a new key: more of them than the leader takes a second",
                    "hello");
        oTold = true;
        return std::nullopt;
      }
      return AgreedKey(*hello);
    }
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
    Refuse(*member->replaced, member->name + " takes part from another process now");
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
  if (alive) Progressed(*member, record.token);
  // Taken for gone while it was only slow, it was brought in step on its way back.
  if (wasGone && record.type != ControlType::ResyncAsk) return;
  switch (record.type) {
    case ControlType::ResyncAsk:
      Resync(*member, record.token, record.text);
      break;
    case ControlType::Answer:
      OnAnswer(*member, record);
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
    Refuse(*iMember.claimant, "the name '" + iMember.name + "' is taken in this co-review");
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

void LeaderSession::Progressed(Member& iMember, std::uint64_t iTaken) {
  // What it took since its welcome shows that it reads the leader, unless it
  // answered nothing the last time it took part.
  if (!iMember.probation && iTaken >= iMember.welcomed) iMember.proven = true;
}

void LeaderSession::OnAnswer(Member& iMember, const ControlRecord& iAnswer) {
  CaughtUp(iMember, iAnswer.token);
  iMember.proven = true;
  iMember.probation = false;
  // Answers come in the order asked: one to a later request tells that the
  // answer to an earlier one is lost, and that it owes nothing before.
  iMember.owed.reset();
  for (Request& request : _requests) {
    if (request.book.Token() == iAnswer.token)
      request.book.Answer(iMember.name, iAnswer.token, iAnswer.text);
    else if (request.book.Token() < iAnswer.token)
      request.book.Drop(iMember.name);
    else if (request.book.IsWaitingFor(iMember.name) && !iMember.owed)
      iMember.owed = Owed{request.book.Token(), request.started};
  }
  SettleRequests();
  SettleWaiters();
}

// Compares the answered token with the last one issued when the member was brought in step. If
// that was 4, an answer to 4 changes nothing, while an answer to 5 ends the catching up.
void LeaderSession::CaughtUp(Member& iMember, std::uint64_t iToken) {
  // Requests go out in order, after what the leader sent before them: an
  // answer to one asked after its forced synchronization shows it applied.
  if (!iMember.catchingUp || iToken <= iMember.caughtUpAfter) return;
  iMember.catchingUp = false;
  Changed();
}

void LeaderSession::CatchingUp(Member& iMember, std::uint64_t iToken) {
  const bool was = std::exchange(iMember.catchingUp, true);
  const std::uint64_t before =
      std::exchange(iMember.caughtUpAfter, std::max(iMember.caughtUpAfter, iToken));
  // Brought in step again after what it last answered, it must answer a
  // later request: the host is told, so that it asks one.
  if (!was || iMember.caughtUpAfter > before) Changed();
}

void LeaderSession::OnHello(const SessionFrame& iFrame, const ControlRecord& iHello) {
  std::string name = iHello.name;
  if (name.empty()) {
    // Observers are numbered as they come, after every name given so far;
    // one that says hello again (its welcome lost) keeps the name it was given.
    std::vector<std::string> names{_lastNameGiven};
    for (const Member& member : _members) {
      names.push_back(member.name);
      if (member.standing != Standing::Left && member.client == iHello.client &&
          KeyString(member.publicKey) == iHello.key)
        name = member.name;
    }
    if (name.empty()) name = NextObserverName(names);
  } else if (iFrame.sender != name) {
    _link->Drop(&SessionCounters::foreign, "dropped a hello that names another than its sender");
    return;
  }
  const std::optional<KeyBytes> publicKey = PublicKeyOf(iHello);
  const std::optional<FrameKey> key = AgreedKey(iHello);
  if (!publicKey || !key) {
    _link->Drop(&SessionCounters::malformed, "dropped a hello without a key to agree on");
    return;
  }
  // KeyOf checked the seal with this very key.
  const Process process{iHello.client, *publicKey, *key, iFrame.sequence};
  if (const std::string problem = ParticipantNameProblem(name); !problem.empty()) {
    Refuse(process, problem);
    return;
  }
  Member* member = FindMember(name);
  const bool sameKey = member && member->publicKey == process.publicKey;
  if (sameKey && iFrame.sequence <= member->lastSequence) {
    _link->Drop(&SessionCounters::stale, "dropped a copy of a hello of " + name);
    return;
  }
  if (sameKey && !Readmissible(*member, iHello.client)) {
    _link->Drop(&SessionCounters::overLimit,
                "dropped a hello again of " + name +
                    ": its welcome went out a moment ago, or more observers are being brought in "
                    "step than the leader brings a second",
                "hello again");
    return;
  }
  if (!member || member->standing == Standing::Left) {
    OnNewcomer(member, name, process, !iHello.name.empty());
  } else if (sameKey) {
    // The same process says hello again (its welcome was lost, or it was
    // paused past the timeout), or its key proves it is the same
    // participant, started again. A client id proves nothing: anyone who
    // reads the leader's subject knows it.
    Admit(*member, process,
          member->client == iHello.client ? Admission::Again : Admission::TakenBack);
  } else {
    OnClaim(*member, process);
  }
}

bool LeaderSession::Readmissible(const Member& iMember, const std::string& iClient) {
  // Welcomed again (its welcome lost, started again, back), a participant is
  // brought in step again, as by a resynchronization: so many a second in
  // all, and the same process not again before its welcome has had time to
  // arrive. One that finds no welcome says hello again in a while.
  const Clock::time_point now = Clock::now();
  if (iMember.standing != Standing::Left && iMember.client == iClient &&
      now - iMember.admitted < _link->Settings().retry / 2)
    return false;
  return _resyncs.Take(now);
}

void LeaderSession::OnNewcomer(Member* iMember, const std::string& iName, const Process& iProcess,
                               bool iNamed) {
  const DistributedSettings& settings = _link->Settings();
  std::size_t shown = 0;
  const Member* joining = nullptr;  // the first of those that have shown nothing yet
  std::size_t unshown = 0;
  for (const Member& member : _members) {
    if (member.standing == Standing::Left || member.name == iName) continue;
    // One key, one client: one name.
    if (member.publicKey == iProcess.publicKey || member.client == iProcess.client)
      return Refuse(iProcess, "this observer takes part as " + member.name + " already");
    if (member.proven) {
      ++shown;
    } else {
      ++unshown;
      if (!joining || member.admitted < joining->admitted) joining = &member;
    }
  }
  if (shown >= settings.maxObservers)
    return Refuse(iProcess, "the co-review takes at most " + std::to_string(settings.maxObservers) +
                                " observers");
  // Names that never show that they follow the leader cannot fill the
  // roster: the first of them makes room.
  if (unshown >= settings.maxJoining && joining) {
    const std::string gone = joining->name;
    _link->Forget(gone);
    std::erase_if(_members, [&](const Member& iOther) { return iOther.name == gone; });
    _link->Note(SessionNote::Fault,
                gone + " is forgotten: it never showed that it follows the leader");
    Changed();
    iMember = FindMember(iName);
  }
  const bool back = iMember && iMember->publicKey == iProcess.publicKey;
  if (!iMember) {
    Member newcomer;
    newcomer.name = iName;
    _members.push_back(std::move(newcomer));
    iMember = &_members.back();
  }
  if (!iNamed) _lastNameGiven = iName;
  // One that answered nothing the last time it took part holds nothing up
  // until it answers.
  iMember->probation = (back && iMember->unresponsive) ||
                       std::find(_unresponsive.begin(), _unresponsive.end(), iProcess.publicKey) !=
                           _unresponsive.end();
  iMember->unresponsive = false;
  Admit(*iMember, iProcess, back ? Admission::Back : Admission::Newcomer);
}

// Sends no reply. Heard sends the refusal when the present member speaks, and Left clears the
// claim along with the member's place.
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
  iMember.lastSeen = iMember.admitted = Clock::now();
  iMember.claimant.reset();
  if (iAdmission == Admission::Newcomer || iAdmission == Admission::Back) iMember.proven = false;
  ControlRecord welcome = Record(ControlType::Welcome);
  welcome.client = iProcess.client;
  welcome.key = KeyString(iProcess.publicKey);
  welcome.name = iMember.name;
  welcome.active = Active();
  if (Active()) welcome.windows = SharedWindowRecords();
  if (_setupProvider) welcome.text = _setupProvider();
  _link->PublishControl(welcome);
  iMember.welcomed = _link->LastSequence();
  if (iAdmission == Admission::Newcomer)
    _link->Note(SessionNote::Event, iMember.name + " takes part in the co-review");
  if (iAdmission == Admission::TakenBack)
    _link->Note(SessionNote::Event,
                iMember.name + " started again and takes its place in the co-review back");
  if (iAdmission == Admission::Back)
    _link->Note(SessionNote::Fault, iMember.name + " is back in the co-review");
  iMember.catchingUp = Active();
  iMember.caughtUpAfter = _lastToken;
  if (Active()) {
    if (iAdmission == Admission::Newcomer) {
      // As a joiner is brought in step in one process: every observer.
      BringInStep();
    } else {
      // The first welcome was lost, or this is a new process, or one taken
      // for gone: this observer only.
      Directed(iMember.name, [this] { BringInStep(); });
    }
    // A request it owes an answer comes again, to the process that now answers.
    for (Request& request : _requests)
      if (request.book.IsWaitingFor(iMember.name)) SendRequest(request, iMember.name);
  }
  // Told once what brings it in step is out: a request asked from now on
  // comes after it.
  Changed();
}

void LeaderSession::Refuse(const Process& iProcess, const std::string& iWhy) {
  ControlRecord refuse = Record(ControlType::Refuse);
  refuse.client = iProcess.client;
  refuse.key = KeyString(iProcess.publicKey);
  refuse.text = iWhy;
  _link->PublishControl(refuse);
}

// Brackets what iBody publishes between an Only and an All record. The body must publish before it
// returns, since anything it put off would fall after the All record.
void LeaderSession::Directed(const std::string& iName, const std::function<void()>& iBody) {
  ControlRecord only = Record(ControlType::Only);
  only.to = iName;
  _link->PublishControl(only);
  iBody();
  _link->PublishControl(Record(ControlType::All));
}

void LeaderSession::Resync(Member& iMember, std::uint64_t iToken, const std::string& iWhy) {
  // One in flight per observer: asks that come meanwhile, however many, are
  // answered once, when its time has come.
  const Clock::time_point now = Clock::now();
  if ((iMember.resynced && now - *iMember.resynced < _link->Settings().retry) ||
      !_resyncs.Take(now)) {
    iMember.resyncDue = iToken;
    iMember.resyncWhy = iWhy;
    return;
  }
  ResyncNow(iMember, iToken, iWhy);
}

void LeaderSession::ResyncWhenDue() {
  for (Member& member : _members)
    if (member.resyncDue && member.standing != Standing::Left)
      Resync(member, *member.resyncDue, member.resyncWhy);
}

void LeaderSession::ResyncNow(Member& iMember, std::uint64_t iToken, const std::string& iWhy) {
  iMember.resynced = Clock::now();
  iMember.resyncDue.reset();
  if (iToken != 0) {
    ++_link->Counters().resyncs;
    if (iWhy == kFollowAgainReason)
      _link->Note(SessionNote::Event, iMember.name + " follows the leader again");
    else
      _link->Note(SessionNote::Fault, iMember.name + " asks for a resynchronization: " + iWhy);
  }
  ControlRecord resync = Record(ControlType::Resync);
  resync.to = iMember.name;
  resync.token = iToken;
  resync.active = Active();
  if (Active()) resync.windows = SharedWindowRecords();
  _link->PublishControl(resync);
  if (Active()) {
    Directed(iMember.name, [this] { BringInStep(); });
    // Told once its standing says so: the host may ask it at once.
    CatchingUp(iMember, _lastToken);
  }
  // A request that it may have dropped meanwhile comes again.
  for (Request& request : _requests)
    if (request.book.IsWaitingFor(iMember.name)) SendRequest(request, iMember.name);
}

// While the link was down nobody could be heard, so silences are counted afresh from the
// reconnection.
void LeaderSession::OnEvent(SessionLink::Event iEvent) {
  if (iEvent != SessionLink::Event::Reconnected) return;
  for (Member& member : _members) member.lastSeen = Clock::now();
}

// Counted from the last frame heard, not from the departure. With a silence of 30 s a departed
// member is forgotten after 300 s, and one that left by silence has then already spent 30 of them.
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
  for (Member& member : _members) {
    member.lastSeen = std::min(member.lastSeen + iPaused, now);
    if (member.owed) member.owed->since = std::min(member.owed->since + iPaused, now);
  }
  for (Request& request : _requests) request.started = std::min(request.started + iPaused, now);
  if (_link->Connected()) JudgeSilences();
  if (_rosterDue && _link->Connected()) PublishRoster();
  for (Member& member : _members) {
    // One that has not shown yet that it follows the leader (a real one
    // shows it at once) is waited for no longer than the timeout.
    const auto limit = member.proven ? settings.answerLimit : settings.silence;
    if (_link->Connected() && member.standing != Standing::Left && member.owed &&
        now - member.owed->since > limit) {
      member.unresponsive = true;
      Left(member,
           member.name + " has left the co-review (no answer in " + FormatDuration(limit) + ")",
           SessionNote::Fault);
    }
  }
  for (Request& request : _requests)
    if (_link->Connected() && now - request.sent > settings.retry) {
      request.sent = now;
      for (const std::string& name : request.book.Waiting()) SendRequest(request, name);
    }
  ResyncWhenDue();
  SettleRequests();
  // Of those still owed an answer, once the departed are let go.
  TellWaiting(now);
  SettleWaiters();
  Prune(now);
}

void LeaderSession::TellWaiting(Clock::time_point iNow) {
  const auto every = _link->Settings().silence;
  const auto oldest = std::find_if(_requests.begin(), _requests.end(),
                                   [](const Request& iRequest) { return !iRequest.book.Done(); });
  if (oldest == _requests.end() || iNow - oldest->started < every ||
      (oldest->told && iNow - *oldest->told < every))
    return;
  oldest->told = iNow;
  std::string names;
  for (const std::string& name : oldest->book.Waiting())
    names.append(names.empty() ? "" : ", ").append(name);
  // In whole rounds of the timeout: told as it passes each.
  const auto rounds = (iNow - oldest->started) / every;
  _link->Note(SessionNote::Progress,
              "waiting for " + names + " to answer (" + FormatDuration(every * rounds) + ")");
}

// The longer limit is tested first, so a member can go from connected to gone in one step after a
// long gap between ticks. With limits of 5 s and 30 s, 6 s of silence makes it away and 31 s makes
// it leave.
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

void LeaderSession::Ask(const std::string& iTo, std::string iBody,
                        std::function<void(Answers)> iDone,
                        std::optional<std::chrono::milliseconds> iPatience) {
  Ask(iTo.empty() ? std::vector<std::string>() : std::vector<std::string>{iTo}, std::move(iBody),
      std::move(iDone), iPatience);
}

std::vector<std::string> LeaderSession::Addressees(const Request& iRequest, bool iPatient) {
  std::vector<std::string> waiting;
  if (!iRequest.to.empty()) {
    for (const std::string& name : iRequest.to)
      if (Missing({name}).empty()) waiting.push_back(name);
    return waiting;
  }
  for (Member& member : _members) {
    // One that answered nothing the last time it took part holds nothing up.
    if (member.standing == Standing::Left || member.probation) continue;
    // A person waits for nobody that is silent already: it catches up.
    if (iPatient && member.standing == Standing::Away)
      CatchingUp(member, iRequest.book.Token());
    else
      waiting.push_back(member.name);
  }
  return waiting;
}

void LeaderSession::Ask(std::vector<std::string> iTo, std::string iBody,
                        std::function<void(Answers)> iDone,
                        std::optional<std::chrono::milliseconds> iPatience) {
  const Clock::time_point now = Clock::now();
  _requests.push_back({std::move(iTo), std::move(iBody), std::move(iDone),
                       RequestBook(++_lastToken, {}), now, now, std::nullopt, 0, false});
  Request& request = _requests.back();
  request.book = RequestBook(request.book.Token(), Addressees(request, iPatience.has_value()));
  if (iPatience)
    request.patience = _runLoop.After(*iPatience, [this, token = request.book.Token()] {
      for (Request& out : _requests)
        if (out.book.Token() == token) out.impatient = true;
      SettleRequests();
    });
  if (request.to.empty()) {
    SendRequest(request, "");
  } else {
    for (const std::string& name : request.book.Waiting()) SendRequest(request, name);
  }
  SettleRequests();
}

void LeaderSession::Owe(Member& ioMember, const Request& iRequest) {
  if (!ioMember.owed) ioMember.owed = Owed{iRequest.book.Token(), iRequest.started};
}

void LeaderSession::SettleRequests() {
  for (auto it = _requests.begin(); it != _requests.end();) {
    Request& request = *it;
    for (const std::string& name : Missing(request.book.Waiting())) request.book.Drop(name);
    if (request.impatient) {
      // It goes on without them: each catches up from here.
      for (const std::string& name : std::vector<std::string>(request.book.Waiting())) {
        if (Member* member = FindMember(name)) CatchingUp(*member, request.book.Token());
        request.book.Drop(name);
      }
    }
    if (!request.book.Done()) {
      ++it;
      continue;
    }
    _runLoop.Cancel(request.patience);
    _runLoop.Post(
        [done = std::move(request.done), answers = request.book.TakeAnswers()] { done(answers); });
    it = _requests.erase(it);
  }
}

void LeaderSession::SendRequest(Request& ioRequest, const std::string& iTo) {
  // A request sees what the leader sent before it, held cameras included.
  _views.Flush();
  ControlRecord request = Record(ControlType::Request);
  request.to = iTo;
  request.token = ioRequest.book.Token();
  request.text = ioRequest.body;
  _link->PublishControl(request);
  for (const std::string& name : ioRequest.book.Waiting())
    if (Member* member = FindMember(name); member && (iTo.empty() || iTo == name))
      Owe(*member, ioRequest);
}

// The callback receives the names still missing when the wait ends; an empty list means they are
// all present. That list is taken when the wait is settled, not when the callback runs.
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

// Settles at once, so a condition that already holds does not wait for a tick. A deadline is
// noticed only at the next settling, so a wait may last somewhat longer than its limit.
void LeaderSession::When(std::function<bool()> iMet, std::chrono::milliseconds iLimit,
                         std::function<void(bool)> iResolve) {
  _waiters.push_back({std::move(iMet), Clock::now() + iLimit, std::move(iResolve)});
  SettleWaiters();
}

// Settled waiters are taken out of the list first and resolved afterwards, because a callback that
// started a new wait would otherwise change _waiters in the middle of the erasure.
void LeaderSession::SettleWaiters() {
  const Clock::time_point now = Clock::now();
  std::vector<std::pair<std::function<void(bool)>, bool>> settled;
  std::erase_if(_waiters, [&](Waiter& iWaiter) {
    // Tested before the deadline, so a condition that holds by the time the limit is noticed still
    // counts as met.
    const bool met = iWaiter.met();
    if (!met && now < iWaiter.deadline) return false;
    settled.emplace_back(std::move(iWaiter.resolve), met);
    return true;
  });
  for (auto& [resolve, met] : settled) resolve(met);
}

}  // namespace vel
