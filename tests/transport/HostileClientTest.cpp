// The session service under attack, on an open server, by clients that speak
// NATS themselves: one that holds no secret (it can only listen, copy and
// guess) and one that holds the invite (an observer, invited: the secret and
// the leader's public key) but no other participant's key, the leader's
// signing key least of all. Each forgery is dropped and counted before
// anything acts on it, and the observers end as an undisturbed review leaves
// them: as the leader is. Resources stay bounded whatever the senders claim.
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "RawNatsClient.h"
#include "SessionFixture.h"
#include "vel/service/SessionKeys.h"

namespace vel {
namespace {

using namespace std::chrono_literals;
using testing::Clock;
using testing::FrameOf;
using testing::RawNatsClient;
using testing::SealedFrame;
using testing::Select;
using testing::Selection;
using testing::Windows;

struct Captured {
  SessionFrame frame;
  std::optional<ControlRecord> record;
  std::string bytes;
};

// One who speaks the protocol through a raw client: it seals frames with the
// keys it has (its own agreement key, a signing key of its own), or with a
// key it guesses.
class Speaker {
 public:
  Speaker(int iPort, std::string iSession) : _session(std::move(iSession)) {
    EXPECT_TRUE(client.Connect(iPort));
  }

  void ToObservers(const std::string& iBytes) { client.Publish(LeaderSubject(_session), iBytes); }
  void ToLeader(const std::string& iBytes) { client.Publish(ObserverSubject(_session), iBytes); }
  void Record(bool iToLeader, const std::string& iSender, std::uint64_t iEpoch,
              std::uint64_t iSequence, const ControlRecord& iRecord, const FrameSeal& iKey) {
    const std::string bytes = SealedFrame(FrameKind::Control, _session, iSender, iEpoch, iSequence,
                                          "", EncodeControl(iRecord), iKey);
    iToLeader ? ToLeader(bytes) : ToObservers(bytes);
  }
  void Record(bool iToLeader, const std::string& iSender, std::uint64_t iEpoch,
              std::uint64_t iSequence, const ControlRecord& iRecord, const FrameKey& iKey) {
    Record(iToLeader, iSender, iEpoch, iSequence, iRecord, FrameSeal(iKey));
  }

  // Says hello as iName with a key of its own (iMine) to the leader of that
  // epoch and public key, from the client iClient (c-NAME when empty), its
  // tag made with iSecret's hello key; answers the key of its frames from
  // then on.
  FrameKey Hello(const SessionSecret& iSecret, const std::string& iName, std::uint64_t iEpoch,
                 const KeyBytes& iLeaderPublic, std::uint64_t iSequence,
                 const AgreementKey& iMine = testing::Must(AgreementKey::Generate()),
                 const std::string& iClient = "") {
    FrameKey key = *PairwiseKey(iSecret, _session, iMine, iLeaderPublic, false);
    ControlRecord hello;
    hello.type = ControlType::Hello;
    hello.client = iClient.empty() ? "c-" + iName : iClient;
    hello.name = iName;
    hello.key.assign(iMine.Public().begin(), iMine.Public().end());
    hello.text = HelloTag(HelloKey(iSecret, _session),
                          FrameOf(FrameKind::Control, _session, iName, iEpoch, iSequence), hello);
    Record(true, iName, iEpoch, iSequence, hello, key);
    return key;
  }

  RawNatsClient client;

 private:
  std::string _session;
};

// Names an invitee made up, each with a key of its own, that said hello
// through one speaker and then beat as often as a participant's signs of
// life go, telling (iTaken) the leader's frame they took, or none.
class Crowd {
 public:
  Crowd(Speaker& ioSpeaker, std::uint64_t iEpoch) : _speaker(ioSpeaker), _epoch(iEpoch) {}

  void Add(const std::string& iName, const FrameKey& iKey) { _members.emplace_back(iName, iKey); }
  void Beat(std::uint64_t iTaken = 0) {
    if (Clock::now() - _last < std::chrono::milliseconds(100)) return;
    _last = Clock::now();
    ++_beat;
    for (const auto& [name, key] : _members) {
      ControlRecord alive;
      alive.type = ControlType::Alive;
      alive.client = "c-" + name;
      alive.beat = _beat;
      alive.token = iTaken;
      _speaker.Record(true, name, _epoch, 0, alive, key);
    }
  }

 private:
  Speaker& _speaker;
  std::uint64_t _epoch;
  std::vector<std::pair<std::string, FrameKey>> _members;
  std::uint64_t _beat = 0;
  Clock::time_point _last = Clock::now();
};

class HostileClientTest : public testing::DistributedCoReviewTest {
 protected:
  void SetUp() override {
    DistributedCoReviewTest::SetUp();
    ASSERT_TRUE(watcher.Connect(server.Port()));
    watcher.Subscribe(LeaderSubject("review-1"));
    ASSERT_TRUE(watcher.Flush());
  }

  // A review of two observers, the leader in Bracket with a selection.
  void Review(const DistributedSettings& iSettings) {
    AddLeader(iSettings);
    AddObserver("observer1", iSettings);
    AddObserver("observer2", iSettings);
    for (ObserverNode& observer : observers)
      observer.service->SetNoteListener(
          [this](SessionNote, const std::string& iLine) { notes.push_back(iLine); });
    leader.service->Start();
    Open("Bracket");
    LeaderDoes([&] { Select(*leader.participant, {"Bracket/Body/Pad.1"}); });
  }
  void Review() { Review(Settings()); }

  // What an observer was given, run as a leader of the next epoch: the
  // session's secret and the leader's public key, a signing key of its own.
  DistributedSettings ImpostorSettings() {
    DistributedSettings settings = Settings();
    settings.signing.reset();
    settings.epoch = leaderStarts + 1;
    return settings;
  }

  // The leader goes on as if nothing happened; every observer ends as it,
  // having asked to be brought in step only when it lost frames (iLost).
  void ExpectAnUndisturbedEnd(bool iLost = false) {
    Settle();
    Open("Gearbox");
    LeaderDoes([&] { Select(*leader.participant, {"Gearbox/Housing"}); });
    ExpectInStep();
    for (ObserverNode& observer : observers) {
      const std::string& name = observer.participant->Name();
      EXPECT_TRUE(observer.service->Active()) << name;
      EXPECT_FALSE(observer.service->Closed()) << name;
      EXPECT_EQ(observer.participant->modesInForce, (std::set<unsigned int>{256})) << name;
      EXPECT_EQ(Windows(*observer.participant).size(), 2u) << name;
      EXPECT_EQ(Selection(*observer.participant), (std::vector<std::string>{"Gearbox/Housing"}));
      if (iLost) {
        EXPECT_GE(observer.service->Counters().resyncs, 1) << name;
      } else {
        EXPECT_EQ(observer.service->Counters().resyncs, 0) << name;
      }
    }
    std::vector<std::string> names;
    for (ObserverNode& observer : observers) names.push_back(observer.participant->Name());
    EXPECT_EQ(leader.service->Observers(), names);
  }

  // What went over the leader's subject so far, decoded.
  std::vector<Captured> Wire() {
    EXPECT_TRUE(watcher.Flush());
    std::vector<Captured> frames;
    for (const RawNatsClient::Message& message : watcher.Messages())
      for (const SessionFrame& frame : testing::FramesOf(message.payload)) {
        std::optional<ControlRecord> record;
        if (frame.kind == FrameKind::Control)
          if (Expected<ControlRecord> decoded = DecodeControl(frame.payload)) record = *decoded;
        frames.push_back({frame, record, message.payload});
      }
    return frames;
  }
  // The leader's last frame of its sequence, and its last sign of life.
  Captured LastSequenced() {
    std::vector<Captured> frames = Wire();
    for (auto it = frames.rbegin(); it != frames.rend(); ++it)
      if (it->frame.sequence != 0) return *it;
    return {};
  }
  Captured LastAlive() {
    std::vector<Captured> frames = Wire();
    for (auto it = frames.rbegin(); it != frames.rend(); ++it)
      if (it->record && it->record->type == ControlType::Alive) return *it;
    return {};
  }
  KeyBytes LeaderPublic() {
    const std::string key = LastAlive().record->key;
    KeyBytes bytes{};
    std::copy(key.begin(), key.end(), bytes.begin());
    return bytes;
  }

  // An invited intruder takes part under a name of its own: its hello is
  // good. The key of its frames.
  FrameKey TakePartAsIntruder(Speaker& ioIntruder, std::uint64_t iSequence) {
    FrameKey own =
        ioIntruder.Hello(secret, "intruder", LastAlive().frame.epoch, LeaderPublic(), iSequence);
    EXPECT_TRUE(ioIntruder.client.Flush());
    EXPECT_TRUE(RunUntil([&] { return leader.service->Observers().size() == 3; }));
    return own;
  }

  long Observed(long SessionCounters::*iCounter) {
    long sum = 0;
    for (ObserverNode& observer : observers) sum += observer.service->Counters().*iCounter;
    return sum;
  }

  // The lines in which the observers told what they dropped, and more.
  long Told(const std::string& iWords) const {
    return std::count_if(notes.begin(), notes.end(), [&](const std::string& iLine) {
      return iLine.find(iWords) != std::string::npos;
    });
  }

  RawNatsClient watcher;
  const FrameKey guessed{testing::Must(SecretKeyBytes::Random())};
  std::vector<std::string> notes;
};

ControlRecord RecordOf(ControlType iType) {
  ControlRecord record;
  record.type = iType;
  return record;
}

TEST_F(HostileClientTest, AForgedShareEndOrCloseWithTheNextSequenceIsDropped) {
  Review();
  Speaker outsider(server.Port(), "review-1");
  const Captured last = LastSequenced();
  ControlRecord share = RecordOf(ControlType::Share);
  share.windows.push_back({"Gearbox", "Gearbox", -1, false, ""});
  for (const ControlRecord& record :
       {share, RecordOf(ControlType::End), RecordOf(ControlType::Close)})
    outsider.Record(false, "leader", last.frame.epoch, last.frame.sequence + 1, record, guessed);
  ASSERT_TRUE(outsider.client.Flush());
  ASSERT_TRUE(RunUntil([&] { return Observed(&SessionCounters::forged) == 6; }));
  // The leader's next frames are its own next ones, not stale.
  ExpectAnUndisturbedEnd();
  EXPECT_EQ(Observed(&SessionCounters::stale), 0);
}

// An invitee holds the secret and the leader's public key, not its signing
// key: whatever it says as the leader, signed with a key of its own (as an
// observer's invite run as a leader would), is forged: the next frame (a
// close, a share, a request), a later epoch, the session's close.
TEST_F(HostileClientTest, AnInviteeSpeakingAsTheLeaderIsForgedWhateverItClaims) {
  Review();
  Speaker invited(server.Port(), "review-1");
  const Captured last = LastSequenced();
  const FrameSeal own(std::make_shared<const SigningKey>(testing::Must(SigningKey::Generate())));
  ControlRecord share = RecordOf(ControlType::Share);
  share.windows.push_back({"Gearbox", "Gearbox", -1, false, ""});
  ControlRecord alive = RecordOf(ControlType::Alive);
  alive.beat = 1;
  alive.key.assign(32, '\x09');
  ControlRecord request = RecordOf(ControlType::Request);
  request.token = 1'000'000;
  for (const ControlRecord& record : {RecordOf(ControlType::Close), share, request})
    invited.Record(false, "leader", last.frame.epoch, last.frame.sequence + 1, record, own);
  for (const ControlRecord& record : {alive, RecordOf(ControlType::Close)})
    invited.Record(false, "leader", last.frame.epoch + 1, 1, record, own);
  ASSERT_TRUE(invited.client.Flush());
  ASSERT_TRUE(RunUntil([&] { return Observed(&SessionCounters::forged) == 10; }));
  ExpectAnUndisturbedEnd();
  EXPECT_EQ(Observed(&SessionCounters::stale), 0);
  EXPECT_THAT(notes, ::testing::Not(::testing::Contains(::testing::HasSubstr("anew"))));
}

// What an observer was given run as a leader: the session's secret and the
// leader's public key, a signing key of its own, and the next epoch. It
// starts, shares, selects and closes the session: the observers follow the
// real leader all along.
TEST_F(HostileClientTest, AnImpostorLeaderWithAnObserversInviteTakesNobody) {
  Review();
  {
    Participant impostor("leader", library);
    const std::unique_ptr<LeaderSession> other =
        testing::Must(LeaderSession::Open(impostor, ImpostorSettings(), runLoop));
    other->Start();
    other->Act([&] {
      impostor.nextWindowCollaborated = true;
      impostor.Layout().OpenWindow(*impostor.LoadDocument("Gearbox"));
    });
    other->Act([&] { Select(impostor, {"Gearbox/Bearings"}); });
    ASSERT_TRUE(RunUntil([&] { return Observed(&SessionCounters::forged) >= 8; }));
  }
  ASSERT_TRUE(RunUntil([&] { return Told("whose seal is not that of its sender") == 2; }));
  ExpectAnUndisturbedEnd();
  EXPECT_EQ(Observed(&SessionCounters::stale), 0);
  EXPECT_THAT(notes, ::testing::Not(::testing::Contains(::testing::HasSubstr("anew"))));
}

// An impostor leader beside the real one, for as long as an observer takes
// to judge what it hears: its frames are forgeries among the leader's good
// ones, no sign that the invite is another leader's. An observer whose
// invite names neither key hears nothing it can check, and is told so.
TEST_F(HostileClientTest, AnImpostorBesideTheLeaderIsNoSignOfAStaleInvite) {
  Review();
  Participant straying("observer3", library);
  DistributedSettings stale = Settings();
  stale.leaderKey = testing::Must(SigningKey::Generate()).Public();
  const std::unique_ptr<ObserverSession> staleObserver =
      testing::Must(ObserverSession::Open(straying, stale, runLoop));
  long told = 0;
  staleObserver->SetNoteListener([&](SessionNote, const std::string& iLine) {
    if (iLine.find("the invite does not match what is heard on session review-1") !=
        std::string::npos)
      ++told;
  });
  {
    Participant impostor("leader", library);
    const std::unique_ptr<LeaderSession> other =
        testing::Must(LeaderSession::Open(impostor, ImpostorSettings(), runLoop));
    other->Start();
    ASSERT_TRUE(RunUntil([&] {
      return told == 1 && std::all_of(observers.begin(), observers.end(), [](const auto& iNode) {
               return iNode.service->Counters().forged >= 10;
             });
    }));
  }
  EXPECT_EQ(Told("the invite does not match"), 0);
  EXPECT_FALSE(staleObserver->Welcomed());
  ExpectAnUndisturbedEnd();
}

TEST_F(HostileClientTest, BitFlippedCopiesOfTheLeadersFramesAreDropped) {
  Review();
  Speaker outsider(server.Port(), "review-1");
  // Every byte of a selection message and of a sign of life, flipped.
  const Captured message = [&] {
    for (const Captured& frame : Wire())
      if (frame.frame.kind == FrameKind::Message) return frame;
    return Captured{};
  }();
  ASSERT_FALSE(message.bytes.empty());
  long sent = 0;
  for (const std::string& bytes : {message.bytes, LastAlive().bytes})
    for (std::size_t at = 0; at < bytes.size(); ++at) {
      std::string flipped = bytes;
      flipped[at] = static_cast<char>(flipped[at] ^ 0x10);
      outsider.ToObservers(flipped);
      ++sent;
    }
  ASSERT_TRUE(outsider.client.Flush());
  ASSERT_TRUE(RunUntil([&] {
    return Observed(&SessionCounters::forged) + Observed(&SessionCounters::malformed) +
               Observed(&SessionCounters::foreign) ==
           2 * sent;
  }));
  // Hundreds of drops, a line for each kind by each observer.
  EXPECT_GT(Observed(&SessionCounters::forged), 100);
  EXPECT_EQ(Told("whose seal is not that of its sender"), 2);
  EXPECT_LE(Told("dropped a frame from no participant"), 2);
  EXPECT_THAT(notes, ::testing::Not(::testing::Contains(::testing::HasSubstr("anew"))));
  ExpectAnUndisturbedEnd();
}

TEST_F(HostileClientTest, CopiesOfEverythingTheLeaderSentAreStale) {
  Review();
  const std::vector<Captured> frames = Wire();
  Speaker outsider(server.Port(), "review-1");
  for (const RawNatsClient::Message& message : watcher.Messages())
    outsider.ToObservers(message.payload);
  ASSERT_TRUE(outsider.client.Flush());
  ASSERT_TRUE(RunUntil(
      [&] { return Observed(&SessionCounters::stale) == 2 * static_cast<long>(frames.size()); }));
  ExpectAnUndisturbedEnd();
}

TEST_F(HostileClientTest, TheFramesOfAnEarlierLeaderOfTheSessionAreRefused) {
  // A leader before this one, with the same secret, whose frames were
  // captured: its start, a shared window, its close.
  {
    Participant before("leader", library);
    DistributedSettings settings = Settings();
    settings.epoch = ++leaderStarts;
    const std::unique_ptr<LeaderSession> earlier =
        testing::Must(LeaderSession::Open(before, settings, runLoop));
    earlier->Start();
    earlier->Act([&] {
      before.nextWindowCollaborated = true;
      before.Layout().OpenWindow(*before.LoadDocument("Gearbox"));
    });
    runLoop.RunOne(300ms);
  }
  const std::vector<Captured> earlier = Wire();
  ASSERT_GT(earlier.size(), 3u);
  const std::vector<RawNatsClient::Message> messages = watcher.Messages();
  Review();
  Speaker outsider(server.Port(), "review-1");
  for (const RawNatsClient::Message& message : messages) outsider.ToObservers(message.payload);
  ASSERT_TRUE(outsider.client.Flush());
  ASSERT_TRUE(RunUntil(
      [&] { return Observed(&SessionCounters::stale) == 2 * static_cast<long>(earlier.size()); }));
  ExpectAnUndisturbedEnd();
}

TEST_F(HostileClientTest, AnObserverCannotSpeakForAnother) {
  Review();
  for (ObserverNode& observer : observers) {
    const std::string name = observer.participant->Name();
    observer.service->SetRequestHandler([name](const std::string&) { return "real " + name; });
  }
  Speaker intruder(server.Port(), "review-1");
  const std::uint64_t epoch = LastAlive().frame.epoch;
  std::uint64_t sequence = FirstObserverSequence(1);
  const FrameKey own = TakePartAsIntruder(intruder, ++sequence);
  // A request of the leader, answered for observer1 with invented state and
  // a farewell in observer1's name, sealed with the intruder's key and with
  // one guessed.
  LeaderSession::Answers answers;
  bool answered = false;
  leader.service->Ask("observer1", "report", [&](LeaderSession::Answers iAnswers) {
    answers = std::move(iAnswers);
    answered = true;
  });
  std::uint64_t token = 0;
  for (const Captured& frame : Wire())
    if (frame.record && frame.record->type == ControlType::Request) token = frame.record->token;
  ASSERT_NE(token, 0u);
  for (const FrameKey* key : {&own, &guessed}) {
    ControlRecord answer = RecordOf(ControlType::Answer);
    answer.client = "c-observer1";
    answer.token = token;
    answer.text = "invented";
    intruder.Record(true, "observer1", epoch, ++sequence, answer, *key);
    intruder.Record(true, "observer1", epoch, ++sequence, RecordOf(ControlType::Bye), *key);
  }
  ASSERT_TRUE(intruder.client.Flush());
  ASSERT_TRUE(RunUntil([&] { return answered; }));
  EXPECT_EQ(answers, (LeaderSession::Answers{{"observer1", "real observer1"}}));
  EXPECT_GE(leader.service->Counters().forged, 4);
  // The intruder, silent from now on, is gone once its silence is judged.
  ASSERT_TRUE(RunUntil([&] { return leader.service->Observers().size() == 2; }));
  ExpectAnUndisturbedEnd();
}

// A hello is sealed with the key it holds, which proves it. Its parts, sealed
// with the key of a member of that name (here its own, once it has left), do
// not: a hello in parts or without a usable key is dropped and counted, and
// nobody is taken in with a key that nothing proved.
TEST_F(HostileClientTest, AHelloInPartsOrWithoutAUsableKeyIsDropped) {
  Review();
  Speaker intruder(server.Port(), "review-1");
  const std::uint64_t epoch = LastAlive().frame.epoch;
  std::uint64_t sequence = FirstObserverSequence(1);
  const FrameKey own = TakePartAsIntruder(intruder, ++sequence);
  ASSERT_TRUE(RunUntil([&] { return leader.service->Observers().size() == 2; }));
  const AgreementKey other = testing::Must(AgreementKey::Generate());
  const std::string unproved(other.Public().begin(), other.Public().end());
  struct Case {
    std::string key;
    std::uint32_t parts;
    long SessionCounters::*counter;
  };
  const std::vector<Case> cases = {{"garbage", 2, &SessionCounters::malformed},
                                   {unproved, 2, &SessionCounters::malformed},
                                   {"garbage", 1, &SessionCounters::foreign}};
  for (const Case& hostile : cases) {
    const long before = leader.service->Counters().*hostile.counter;
    ControlRecord hello = RecordOf(ControlType::Hello);
    hello.client = "c-intruder";
    hello.name = "intruder";
    hello.key = hostile.key;
    // Tagged as an invitee tags it: what is wrong is the key, or the parts.
    hello.text =
        HelloTag(HelloKey(secret, "review-1"),
                 FrameOf(FrameKind::Control, "review-1", "intruder", epoch, ++sequence), hello);
    const std::string payload = EncodeControl(hello);
    const std::size_t room = payload.size() / hostile.parts + 1;
    for (std::uint32_t part = 0; part < hostile.parts; ++part)
      intruder.ToLeader(SealedFrame(FrameKind::Control, "review-1", "intruder", epoch, sequence, "",
                                    payload.substr(part * room, room), FrameSeal(own), part,
                                    hostile.parts));
    ASSERT_TRUE(intruder.client.Flush());
    ASSERT_TRUE(RunUntil([&] { return leader.service->Counters().*hostile.counter == before + 1; }))
        << hostile.key.size() << " bytes in " << hostile.parts;
  }
  EXPECT_EQ(leader.service->Observers(), (std::vector<std::string>{"observer1", "observer2"}));
  ExpectAnUndisturbedEnd();
}

TEST_F(HostileClientTest, ANameTakenIsRefusedButTheSameParticipantTakesItsPlaceBack) {
  Review();
  // Another participant under observer1's name: refused.
  Participant twin("observer1", library);
  {
    const std::unique_ptr<ObserverSession> other =
        testing::Must(ObserverSession::Open(twin, Settings(), runLoop));
    ASSERT_TRUE(RunUntil([&] { return other->Closed(); }));
    EXPECT_EQ(other->Refusal(), "the name 'observer1' is taken in this co-review");
  }
  // The same participant started again, with its key: welcomed in its place.
  // Its key file counts the processes that took part with it.
  DistributedSettings same = Settings();
  const AgreementKey identity = testing::Must(AgreementKey::Generate());
  same.identity = identity;
  same.incarnation = 1;
  Participant first("observer3", library);
  auto before = testing::Must(ObserverSession::Open(first, same, runLoop));
  ASSERT_TRUE(RunUntil([&] { return before->Welcomed(); }));
  Participant again("observer3", library);
  same.incarnation = 2;
  const std::unique_ptr<ObserverSession> restarted =
      testing::Must(ObserverSession::Open(again, same, runLoop));
  ASSERT_TRUE(RunUntil([&] { return restarted->Welcomed(); }));
  Settle();
  EXPECT_EQ(restarted->PublicKey(), identity.Public());
  EXPECT_EQ(leader.service->Observers(),
            (std::vector<std::string>{"observer1", "observer2", "observer3"}));
  EXPECT_EQ(Selection(again), (std::vector<std::string>{"Bracket/Body/Pad.1"}));
  // What the process before sends now is its own no more.
  before.reset();
  Settle();
  EXPECT_EQ(leader.service->Observers(),
            (std::vector<std::string>{"observer1", "observer2", "observer3"}));
}

// A client id is on the wire for anyone to read (in the welcome): a hello
// that names observer2 with observer2's client id and another key takes
// nothing from it. The refusal goes to the key that said hello.
TEST_F(HostileClientTest, ANameIsNotTakenOverWithTheClientIdOfItsMember) {
  Review();
  std::string client;
  for (const Captured& frame : Wire())
    if (frame.record && frame.record->type == ControlType::Welcome &&
        frame.record->name == "observer2")
      client = frame.record->client;
  ASSERT_FALSE(client.empty());
  Speaker invited(server.Port(), "review-1");
  invited.client.Subscribe(LeaderSubject("review-1"));
  const AgreementKey own = testing::Must(AgreementKey::Generate());
  invited.Hello(secret, "observer2", LastAlive().frame.epoch, LeaderPublic(),
                FirstObserverSequence(7), own, client);
  ASSERT_TRUE(invited.client.Flush());
  // Refused once observer2 is heard again: to the key of that hello.
  ASSERT_TRUE(RunUntil([&] {
    for (const Captured& frame : Wire())
      if (frame.record && frame.record->type == ControlType::Refuse) return true;
    return false;
  }));
  for (const Captured& frame : Wire())
    if (frame.record && frame.record->type == ControlType::Refuse) {
      EXPECT_EQ(frame.record->text, "the name 'observer2' is taken in this co-review");
      EXPECT_EQ(frame.record->key, std::string(own.Public().begin(), own.Public().end()));
    }
  EXPECT_FALSE(observers[1].service->Closed()) << observers[1].service->Refusal();
  ExpectAnUndisturbedEnd();
}

// Hellos by the thousand: an outsider's (random keys, no secret) cost a MAC
// each and leave nothing behind; an invitee's (keys of its own) cost at most
// the agreements a second that the leader makes; a real observer still
// comes in, and those that said nothing more are forgotten.
TEST_F(HostileClientTest, HelloFloodsCostLittleAndARealObserverStillComesIn) {
  DistributedSettings settings = Settings();
  settings.silence = std::chrono::milliseconds(500);
  Review(settings);
  HearLeader();
  Speaker crowd(server.Port(), "review-1");
  const std::uint64_t epoch = LastAlive().frame.epoch;
  const KeyBytes leaderPublic = LeaderPublic();
  const SessionSecret other = testing::Must(SessionSecret::Generate());
  for (int i = 0; i < 5000; ++i)
    crowd.Hello(other, "stranger" + std::to_string(i), epoch, leaderPublic, 1);
  ASSERT_TRUE(crowd.client.Flush());
  ASSERT_TRUE(RunUntil([&] { return leader.service->Counters().forged == 5000; }));
  EXPECT_EQ(leader.service->MembersKept(), 2u);
  for (int i = 0; i < 1000; ++i)
    crowd.Hello(secret, "fake" + std::to_string(i), epoch, leaderPublic, 1);
  ASSERT_TRUE(crowd.client.Flush());
  // The burst of agreements, then a few a second: the rest are dropped, and
  // told once a while.
  ASSERT_TRUE(RunUntil([&] { return leader.service->Counters().overLimit >= 800; }));
  EXPECT_LE(leader.service->MembersKept(), 2 + settings.maxJoining);
  EXPECT_EQ(std::count_if(leaderNotes.begin(), leaderNotes.end(),
                          [](const std::string& iNote) {
                            return iNote.find("more of them than the leader takes a second") !=
                                   std::string::npos;
                          }),
            1);
  AddObserver("observer3", settings);
  EXPECT_TRUE(observers.back().service->Welcomed());
  ASSERT_TRUE(RunUntil([&] { return leader.service->MembersKept() == 3; }, 20s));
  ExpectAnUndisturbedEnd();
}

// An invitee's invented names, each with a key of its own, say hello and
// beat but never show that they follow the leader: they cannot fill the
// roster against real observers, however many they are.
TEST_F(HostileClientTest, InventedNamesCannotFillTheRosterAgainstRealObservers) {
  DistributedSettings settings = Settings();
  settings.maxObservers = 4;
  settings.maxJoining = 8;
  Review(settings);
  HearLeader();
  Speaker speaker(server.Port(), "review-1");
  const std::uint64_t epoch = LastAlive().frame.epoch;
  Crowd invented(speaker, epoch);
  for (int i = 0; i < 40; ++i)
    invented.Add("fake" + std::to_string(i),
                 speaker.Hello(secret, "fake" + std::to_string(i), epoch, LeaderPublic(),
                               FirstObserverSequence(1)));
  // The first that came make room for the next: never more than the leader
  // keeps of those.
  ASSERT_TRUE(RunUntil([&] {
    invented.Beat();
    return LeaderSaid("fake31 is forgotten: it never showed that it follows the leader");
  }));
  EXPECT_EQ(leader.service->MembersKept(), 2u + 8u);
  // Two real observers come and take part; the invented names hold nothing.
  for (const char* name : {"observer3", "observer4"}) {
    ObserverNode& real = AddObserver(name, settings);
    ASSERT_TRUE(RunUntil([&] {
      invented.Beat();
      return real.service->Welcomed();
    }));
  }
  EXPECT_LE(leader.service->MembersKept(), 4u + 8u);
  // Silent from now on, the invented names go; the real ones stay in step.
  ASSERT_TRUE(RunUntil([&] { return leader.service->Observers().size() == 4; }));
  ExpectAnUndisturbedEnd();
}

// A dozen newcomers that beat, tell that they take the leader's frames and
// never answer are probed together: a step asked meanwhile waits for them
// the answer limit, no longer in all, and once they have left, not at all.
TEST_F(HostileClientTest, MembersThatNeverAnswerHoldAStepUpForOneAnswerLimitInAll) {
  DistributedSettings settings = Settings();
  settings.answerLimit = std::chrono::milliseconds(1000);
  Review(settings);
  Speaker speaker(server.Port(), "review-1");
  const std::uint64_t epoch = LastAlive().frame.epoch;
  Crowd mutes(speaker, epoch);
  std::vector<std::string> names;
  for (int i = 0; i < 12; ++i) {
    names.push_back("mute" + std::to_string(i));
    mutes.Add(names.back(),
              speaker.Hello(secret, names.back(), epoch, LeaderPublic(), FirstObserverSequence(1)));
  }
  const auto beating = [&] { mutes.Beat(LastSequenced().frame.sequence); };
  ASSERT_TRUE(RunUntil([&] {
    beating();
    return leader.service->Observers().size() == 14;
  }));
  bool probed = false;
  leader.service->Ask(names, "report", [&](const LeaderSession::Answers&) { probed = true; });
  for (int step = 0; step < 2; ++step) {
    bool answered = false;
    const auto asked = Clock::now();
    leader.service->Ask("", "report", [&](const LeaderSession::Answers&) { answered = true; });
    ASSERT_TRUE(RunUntil(
        [&] {
          beating();
          return answered;
        },
        20s));
    const auto waited = Clock::now() - asked;
    if (step == 0) {
      EXPECT_GE(waited, settings.answerLimit);
      EXPECT_LT(waited, 2 * settings.answerLimit);
    } else {
      EXPECT_LT(waited, settings.answerLimit);
    }
  }
  EXPECT_TRUE(probed);
  EXPECT_EQ(leader.service->Observers(), (std::vector<std::string>{"observer1", "observer2"}));
  ExpectAnUndisturbedEnd();
}

TEST_F(HostileClientTest, AFloodHoldsNoMoreThanTheInputBoundAndWhatIsDroppedUnreadIsCounted) {
  DistributedSettings settings = Settings();
  settings.nats.input = {.messages = 4096, .bytes = std::size_t{1} << 20};
  Review(settings);
  const Captured last = LastSequenced();
  // Frames claiming the leader to the observers, and from invented observers
  // to the leader, ten times what each may hold, while the run loop is busy.
  constexpr long kFrames = 40000;
  Speaker flood(server.Port(), "review-1");
  flood.client.PublishRepeatedly(
      LeaderSubject("review-1"),
      SealedFrame(FrameKind::Message, "review-1", "leader", last.frame.epoch,
                  last.frame.sequence + 1, "VELAfrCollabSelection", std::string(80, 'x'),
                  FrameSeal(guessed)),
      kFrames);
  flood.client.PublishRepeatedly(ObserverSubject("review-1"),
                                 SealedFrame(FrameKind::Control, "review-1", "invented",
                                             last.frame.epoch, 2, "", "", FrameSeal(guessed)),
                                 kFrames);
  ASSERT_TRUE(flood.client.Flush(30s));
  // The run loop and each connection hold no more than each its bound.
  std::size_t mostQueued = 0;
  std::size_t mostUnread = 0;
  const auto droppedAll = [&](const SessionCounters& iCounters, long SessionCounters::*iRead) {
    return iCounters.*iRead + iCounters.overflow >= kFrames;
  };
  ASSERT_TRUE(RunUntil([&] {
    mostQueued = std::max(mostQueued, runLoop.Pending());
    mostUnread = std::max(mostUnread, leader.service->Unread().messages);
    for (const ObserverNode& observer : observers)
      mostUnread = std::max(mostUnread, observer.service->Unread().messages);
    return droppedAll(leader.service->Counters(), &SessionCounters::foreign) &&
           std::all_of(observers.begin(), observers.end(), [&](const ObserverNode& iObserver) {
             return droppedAll(iObserver.service->Counters(), &SessionCounters::forged);
           });
  }));
  EXPECT_LT(mostQueued, settings.nats.input.messages);
  EXPECT_LE(mostUnread, settings.nats.input.messages);
  EXPECT_GT(mostUnread, settings.nats.input.messages / 2);
  EXPECT_GT(leader.service->Counters().overflow, 0);
  EXPECT_GT(Observed(&SessionCounters::overflow), 0);
  EXPECT_GE(Told("dropped frames unread: more came than this participant holds unread (4096 "
                 "frames, 1 MiB)"),
            2);
  ExpectAnUndisturbedEnd(true);
}

// One observer's thousand asks for a resynchronization in a burst: one is
// answered at once, the rest together once its time has come.
TEST_F(HostileClientTest, AFloodOfResyncAsksIsAnsweredOnceAWhile) {
  Review();
  Speaker insider(server.Port(), "review-1");
  const std::uint64_t epoch = LastAlive().frame.epoch;
  std::uint64_t sequence = FirstObserverSequence(1);
  const FrameKey key = insider.Hello(secret, "insider", epoch, LeaderPublic(), ++sequence);
  ASSERT_TRUE(insider.client.Flush());
  ASSERT_TRUE(RunUntil([&] { return leader.service->Observers().size() == 3; }));
  const long sent = leader.service->Counters().framesSent;
  for (int i = 0; i < 1000; ++i) {
    ControlRecord ask = RecordOf(ControlType::ResyncAsk);
    ask.client = "c-insider";
    ask.token = static_cast<std::uint64_t>(i) + 1;
    ask.text = "a flood";
    insider.Record(true, "insider", epoch, ++sequence, ask, key);
  }
  ASSERT_TRUE(insider.client.Flush());
  ASSERT_TRUE(RunUntil([&] { return leader.service->Counters().resyncs == 2; }));
  EXPECT_LT(leader.service->Counters().framesSent - sent, 40);
  // Silent from now on, it goes; the others never noticed.
  ASSERT_TRUE(RunUntil([&] { return leader.service->Observers().size() == 2; }));
  ExpectAnUndisturbedEnd();
  EXPECT_EQ(leader.service->Counters().resyncs, 2);
}

// One observer's thousand hellos again, each a good one (its key, its client,
// the next sequence), as one whose welcome was lost says it: each would bring
// it in step again. It is welcomed again once a while.
TEST_F(HostileClientTest, AFloodOfHellosAgainIsWelcomedOnceAWhile) {
  Review();
  Speaker insider(server.Port(), "review-1");
  const std::uint64_t epoch = LastAlive().frame.epoch;
  const KeyBytes leaderPublic = LeaderPublic();
  const AgreementKey own = testing::Must(AgreementKey::Generate());
  std::uint64_t sequence = FirstObserverSequence(1);
  insider.Hello(secret, "insider", epoch, leaderPublic, ++sequence, own);
  ASSERT_TRUE(insider.client.Flush());
  ASSERT_TRUE(RunUntil([&] { return leader.service->Observers().size() == 3; }));
  const auto flooded = std::chrono::steady_clock::now();
  for (int i = 0; i < 1000; ++i)
    insider.Hello(secret, "insider", epoch, leaderPublic, ++sequence, own);
  ASSERT_TRUE(insider.client.Flush());
  const auto welcomes = [&] {
    const std::vector<Captured> frames = Wire();
    return std::count_if(frames.begin(), frames.end(), [](const Captured& iFrame) {
      return iFrame.record && iFrame.record->type == ControlType::Welcome &&
             iFrame.record->name == "insider";
    });
  };
  // Each of them welcomed, or dropped.
  ASSERT_TRUE(
      RunUntil([&] { return welcomes() - 1 + leader.service->Counters().overLimit >= 1000; }));
  // Once every half a retry at most, however slowly they were read (a few
  // times here; each of the thousand without the bound).
  const long halves = (std::chrono::steady_clock::now() - flooded) / (Settings().retry / 2);
  EXPECT_LE(welcomes(), 2 + halves) << halves;
  EXPECT_LT(welcomes(), 100);
  // Silent from now on, it goes; the others never noticed.
  ASSERT_TRUE(RunUntil([&] { return leader.service->Observers().size() == 2; }));
  ExpectAnUndisturbedEnd();
}

// A thousand hellos of an older format (unsealed): a few refusals, unsealed
// as such a peer reads them, never a thousand.
TEST_F(HostileClientTest, HellosOfAnOlderFormatAreRefusedAFewAtATime) {
  Review();
  Speaker old(server.Port(), "review-1");
  ControlRecord hello = RecordOf(ControlType::Hello);
  hello.client = "00000000000000a1";
  hello.name = "observer9";
  const SessionFrame frame =
      FrameOf(FrameKind::Control, "review-1", "observer9", 0, 1, "", EncodeControl(hello, 1));
  for (int i = 0; i < 1000; ++i) old.ToLeader(EncodeUnsealedFrame(frame, 1));
  ASSERT_TRUE(old.client.Flush());
  ASSERT_TRUE(RunUntil([&] { return leader.service->Counters().malformed == 1000; }));
  // The leader's refusals may still be on their way to the watcher.
  const auto refusals = [&] {
    long count = 0;
    for (const RawNatsClient::Message& message : watcher.Messages())
      if (const auto refusal = DecodeUnsealedFrame(message.payload, 1); refusal) ++count;
    return count;
  };
  ASSERT_TRUE(RunUntil([&] { return refusals() >= 1; }));
  ASSERT_TRUE(watcher.Flush());
  EXPECT_LE(refusals(), 20);
  ExpectAnUndisturbedEnd();
}

TEST_F(HostileClientTest, UnfinishedMessagesHoldNoMoreThanTheLimitsWhoeverSendsThem) {
  DistributedSettings settings = Settings();
  settings.assembly = {
      .perSender = std::size_t{2} << 20, .total = std::size_t{3} << 20, .idle = 1000ms};
  Review(settings);
  Speaker flood(server.Port(), "review-1");
  const std::uint64_t epoch = LastAlive().frame.epoch;
  const FrameKey key = flood.Hello(secret, "flood", epoch, LeaderPublic(), 1);
  const std::string part(std::size_t{512} << 10, 'x');
  // Under invented names, without a key: nothing is kept.
  for (int sender = 0; sender < 40; ++sender)
    flood.ToLeader(SealedFrame(FrameKind::Control, "review-1", "invented" + std::to_string(sender),
                               epoch, 2, "", part, FrameSeal(guessed), 0, 100));
  ASSERT_TRUE(flood.client.Flush());
  ASSERT_TRUE(RunUntil([&] { return leader.service->Counters().foreign == 40; }));
  EXPECT_EQ(leader.service->HeldBytes(), 0u);
  // Under its own name, with its key: never more than the limits, and what
  // is left waits no longer than the limit for its next part.
  const auto taken = [&] {
    const SessionCounters counters = leader.service->Counters();
    return std::pair{leader.service->HeldBytes(), counters.overLimit + counters.brokenParts};
  };
  const auto send = [&](std::uint64_t iSequence, std::uint32_t iParts) {
    std::size_t most = 0;
    for (std::uint32_t at = 0; at < iParts; ++at) {
      const auto before = taken();
      flood.ToLeader(SealedFrame(FrameKind::Control, "review-1", "flood", epoch, iSequence, "",
                                 part, FrameSeal(key), at, 100));
      EXPECT_TRUE(flood.client.Flush());
      // Each part changes what is held or is counted; a slow machine gets
      // time for it, though well within the limit's idle time.
      RunUntil([&] { return taken() != before; }, 300ms);
      most = std::max(most, leader.service->HeldBytes());
    }
    return most;
  };
  EXPECT_EQ(send(2, 6), settings.assembly.perSender);
  EXPECT_EQ(leader.service->Counters().overLimit, 1);
  EXPECT_EQ(send(3, 3), 3 * part.size());
  ASSERT_TRUE(RunUntil([&] { return leader.service->HeldBytes() == 0; }, 5s));
  // The flood, silent, has left, and every observer has heard so: the leader
  // has nothing more to send while the observers' part waits.
  ASSERT_TRUE(RunUntil([&] {
    return std::all_of(observers.begin(), observers.end(), [](const ObserverNode& iObserver) {
      const std::vector<RosterEntry>& roster = iObserver.service->Roster();
      return std::find(roster.begin(), roster.end(), RosterEntry{"flood", Standing::Left}) !=
             roster.end();
    });
  }));
  // And the observers: the leader's key guessed, nothing kept; the leader's
  // own unfinished message (its next part lost) is given up after its time.
  Speaker leaderLike(server.Port(), "review-1");
  const Captured last = LastSequenced();
  for (const FrameSeal& with :
       {FrameSeal(guessed), FrameSeal(std::make_shared<const SigningKey>(leaderKey))})
    leaderLike.ToObservers(SealedFrame(FrameKind::Message, "review-1", "leader", epoch,
                                       last.frame.sequence + 1, "VELAfrCollabSelection", part, with,
                                       0, 1000));
  ASSERT_TRUE(leaderLike.client.Flush());
  ASSERT_TRUE(RunUntil([&] { return Observed(&SessionCounters::forged) == 2; }));
  // Overdue, or given up when the leader's next frame came first (the one
  // that brings the other observer back in step).
  ASSERT_TRUE(RunUntil(
      [&] {
        return observers[0].service->HeldBytes() == 0 && observers[1].service->HeldBytes() == 0 &&
               Observed(&SessionCounters::overLimit) + Observed(&SessionCounters::brokenParts) == 2;
      },
      5s));
  EXPECT_GE(Observed(&SessionCounters::overLimit), 1);
  Settle();
  ExpectInStep();
}

}  // namespace
}  // namespace vel
