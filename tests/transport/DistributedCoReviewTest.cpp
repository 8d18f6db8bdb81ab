// The distributed session service against a real server on loopback: a
// leader and observers, each with its own connection (here in one process
// and one run loop), kept in step through the leader's frames only; what is
// malformed, foreign or forged is dropped and counted; a gap, a lost server or
// a late join ends with every observer in step again; an observer that falls
// silent is away, then gone, while the leader is idle; one that starts again
// under its name takes its place back. Each test runs in a process of its
// own: the module's process-wide values start fresh.
#include <algorithm>
#include <chrono>
#include <optional>

#include "SessionFixture.h"
#include "support/FrameFixture.h"

namespace vel {
namespace {

using namespace std::chrono_literals;
using testing::Clock;
using testing::CurrentWindow;
using testing::DistributedCoReviewTest;
using testing::Select;
using testing::Selection;
using testing::Windows;

// An observer as another process sends it, through a connection of the
// test's own, with the invite and a key of its own: once it has heard the
// leader's key it says hello and signs of life when told, and keeps what the
// leader publishes. Stopping its signs of life is what a crash looks like.
class RawObserver {
 public:
  RawObserver(const std::string& iUrl, RunLoop& ioLoop, const Invite& iInvite, std::string iName,
              std::string iClient,
              const AgreementKey& iIdentity = testing::Must(AgreementKey::Generate()))
      : _secret(iInvite.secret),
        _leader(*VerifyKey::FromPublic(iInvite.leaderKey)),
        _name(std::move(iName)),
        _client(std::move(iClient)),
        _identity(iIdentity) {
    NatsSettings settings;
    settings.url = iUrl;
    auto client = NatsClient::Connect(settings, ioLoop);
    EXPECT_TRUE(client) << client.GetStatus().Why();
    if (!client) return;
    _connection = std::move(*client);
    EXPECT_TRUE(_connection->Subscribe(
        LeaderSubject("review-1"),
        [this](const std::string&, const std::string& iData) { Heard(iData); }));
    EXPECT_TRUE(_connection->Flush(2s));
  }

  // It knows the leader's key, and seals what it sends.
  bool Ready() const { return _key.has_value(); }

  void Send(ControlType iType) {
    ControlRecord record;
    record.type = iType;
    record.client = _client;
    record.name = _name;
    // Its signs of life tell the leader's last frame it took, as an
    // observer's do.
    if (iType == ControlType::Alive) record.beat = ++_beats, record.token = _taken;
    SessionFrame frame;
    frame.kind = FrameKind::Control;
    frame.coReview = "review-1";
    // One without a name goes by its client id.
    frame.sender = _name.empty() ? "client-" + _client : _name;
    frame.epoch = _epoch;
    frame.sequence = iType == ControlType::Alive ? 0 : ++_sequence;
    if (iType == ControlType::Hello) {
      record.key.assign(_identity.Public().begin(), _identity.Public().end());
      record.text = HelloTag(HelloKey(_secret, "review-1"), frame, record);
    }
    frame.payload = EncodeControl(record);
    EXPECT_TRUE(_connection->Publish(ObserverSubject("review-1"), EncodeFrame(frame, *_key)));
  }

  // A record of that type for this client has come from the leader.
  bool Got(ControlType iType) const {
    for (const ControlRecord& record : received)
      if (record.type == iType && record.client == _client) return true;
    return false;
  }

  std::vector<ControlRecord> received;

 private:
  void Heard(const std::string& iData) {
    if (!FrameSigned(iData, _leader)) return;
    for (const SessionFrame& frame : testing::FramesOf(iData)) {
      _taken = std::max(_taken, frame.sequence);
      if (frame.kind != FrameKind::Control) continue;
      auto record = DecodeControl(frame.payload);
      if (!record) continue;
      if (!_key && record->type == ControlType::Alive && record->key.size() == kKeyBytes) {
        KeyBytes leader{};
        std::copy(record->key.begin(), record->key.end(), leader.begin());
        _epoch = frame.epoch;
        _key = *PairwiseKey(_secret, "review-1", _identity, leader, false);
      }
      received.push_back(std::move(*record));
    }
  }

  SessionSecret _secret;
  VerifyKey _leader;
  std::string _name;
  std::string _client;
  AgreementKey _identity;
  std::optional<FrameKey> _key;
  std::uint64_t _epoch = 0;
  std::uint64_t _sequence = 0;
  std::uint64_t _beats = 0;
  std::uint64_t _taken = 0;
  std::unique_ptr<NatsClient> _connection;
};

TEST_F(DistributedCoReviewTest, ObserversFollowTheLeaderAndOnlyTheLeader) {
  AddLeader();
  ObserverNode& first = AddObserver("observer1");
  ObserverNode& second = AddObserver("observer2");
  leader.service->Start();
  Settle();
  EXPECT_TRUE(first.service->Active());
  EXPECT_EQ(first.participant->modesInForce, (std::set<unsigned int>{256}));
  Open("Bracket");
  Open("Gearbox");
  LeaderDoes([&] { Select(*leader.participant, {"Gearbox/Housing/Cover", "Gearbox/Housing"}); });
  ExpectInStep();
  EXPECT_EQ(Selection(*second.participant),
            (std::vector<std::string>{"Gearbox/Housing/Cover", "Gearbox/Housing"}));

  // An observer's own actions go nowhere.
  first.service->Act([&] {
    first.participant->Layout().SetCurrentWindow(first.participant->Layout().FindWindow("Bracket"));
  });
  Settle();
  EXPECT_EQ(CurrentWindow(*second.participant), "Gearbox");

  leader.service->End();
  Settle();
  EXPECT_FALSE(first.service->Active());
  EXPECT_TRUE(first.participant->modesInForce.empty());
  EXPECT_EQ(Windows(*second.participant), (std::vector<std::string>{"Bracket#-1", "Gearbox#-1"}));
  EXPECT_EQ(first.service->Counters().gaps, 0);
  EXPECT_EQ(first.service->Counters().resyncs, 0);
}

TEST_F(DistributedCoReviewTest, ALateJoinerOpensTheSharedWindowsAndIsBroughtInStep) {
  AddLeader();
  AddObserver("observer1");
  leader.service->Start();
  Open("Bracket");
  Open("Gearbox");
  Open("BracketDrawing", false);
  LeaderDoes([&] {
    leader.participant->Layout().SetCurrentWindow(
        leader.participant->Layout().FindWindow("Gearbox"));
  });
  LeaderDoes([&] { Select(*leader.participant, {"Gearbox/Bearings/Bearing.1"}); });

  ObserverNode& joiner = AddObserver("");
  Settle();
  EXPECT_EQ(joiner.participant->Name(), "observer2");
  EXPECT_EQ(leader.service->Observers(), (std::vector<std::string>{"observer1", "observer2"}));
  // Numbered as the leader numbered them (the module's counter is shared by
  // the participants of this process: the numbers themselves do not matter).
  std::vector<std::string> shared = Windows(*leader.participant);
  ASSERT_EQ(shared.size(), 3u);
  EXPECT_EQ(shared[2], "BracketDrawing#-1");
  shared.pop_back();
  EXPECT_EQ(Windows(*joiner.participant), shared);
  EXPECT_EQ(CurrentWindow(*joiner.participant), "Gearbox");
  EXPECT_EQ(Selection(*joiner.participant),
            (std::vector<std::string>{"Gearbox/Bearings/Bearing.1"}));
  EXPECT_EQ(joiner.participant->modesInForce, (std::set<unsigned int>{256}));
}

TEST_F(DistributedCoReviewTest, ALateJoinerIsInStepAtOnceWhileTheLeaderIsIdle) {
  AddLeader();
  AddObserver("observer1");
  leader.service->Start();
  Open("Bracket");
  Open("Gearbox");
  LeaderDoes([&] { Select(*leader.participant, {"Gearbox/Housing/Cover"}); });

  // No leader action from here on: the hello alone brings the joiner in step.
  ObserverNode& joiner = AddObserver("observer2");
  EXPECT_EQ(StandingOf("observer2"), Standing::CatchingUp);
  ASSERT_TRUE(RunUntil([&] {
    return Selection(*joiner.participant) == Selection(*leader.participant) &&
           Windows(*joiner.participant) == Windows(*leader.participant);
  }));
  EXPECT_EQ(CurrentWindow(*joiner.participant), "Gearbox");
  // Caught up once it answers a request asked after it was brought in step.
  Settle();
  EXPECT_EQ(StandingOf("observer2"), Standing::Connected);
  // The others hear who takes part.
  ASSERT_TRUE(RunUntil([&] {
    return observers[0].service->Roster() ==
           std::vector<RosterEntry>{{"observer1", Standing::Connected},
                                    {"observer2", Standing::Connected}};
  }));
}

TEST_F(DistributedCoReviewTest, AnObserverThatFallsSilentIsAwayThenGoneWhileTheLeaderIsIdle) {
  AddLeader();
  HearLeader();
  ObserverNode& observer = AddObserver("observer1");
  leader.service->Start();
  Open("Bracket");
  RawObserver ghost(server.Url(), runLoop, SessionInvite(), "observer2", "00000000000000c2");
  ASSERT_TRUE(RunUntil([&] { return ghost.Ready(); }));
  ghost.Send(ControlType::Hello);
  ASSERT_TRUE(RunUntil([&] { return ghost.Got(ControlType::Welcome); }));
  // It says nothing more, as a process killed would, and the leader does nothing.
  ASSERT_TRUE(RunUntil([&] { return StandingOf("observer2") == Standing::Away; }));
  EXPECT_TRUE(LeaderSaid("observer2 is away (silent for "));
  ASSERT_TRUE(RunUntil([&] { return StandingOf("observer2") == Standing::Left; }));
  EXPECT_TRUE(LeaderSaid("observer2 has left the co-review (silent for "));
  EXPECT_EQ(leader.service->Observers(), std::vector<std::string>{"observer1"});
  ASSERT_TRUE(RunUntil([&] {
    return observer.service->Roster() ==
           std::vector<RosterEntry>{{"observer1", Standing::Connected},
                                    {"observer2", Standing::Left}};
  }));

  // The next action waits for nobody gone: well within the time a request
  // waits for a silent observer.
  bool settled = false;
  leader.service->Act([&] { Select(*leader.participant, {"Bracket/Body/Hole.4"}); });
  leader.service->Ask("", "settle", [&](const LeaderSession::Answers& iAnswers) {
    settled = iAnswers.size() == 1 && iAnswers.count("observer1") == 1;
  });
  EXPECT_TRUE(RunUntil([&] { return settled; }, 10s));
  ExpectInStep();

  // Heard again, it is back and brought in step.
  ghost.Send(ControlType::Alive);
  ASSERT_TRUE(RunUntil([&] { return StandingOf("observer2") == Standing::CatchingUp; }));
  EXPECT_TRUE(LeaderSaid("observer2 is back in the co-review"));
  EXPECT_TRUE(RunUntil([&] {
    for (const ControlRecord& record : ghost.received)
      if (record.type == ControlType::Resync && record.to == "observer2") return true;
    return false;
  }));
}

TEST_F(DistributedCoReviewTest, ARequestWaitingLongTellsWhoOwesAnAnswer) {
  AddLeader();
  HearLeader();
  AddObserver("observer1");
  // There and alive, and never answering.
  RawObserver mute(server.Url(), runLoop, SessionInvite(), "observer2", "00000000000000d2");
  ASSERT_TRUE(RunUntil([&] { return mute.Ready(); }));
  mute.Send(ControlType::Hello);
  ASSERT_TRUE(RunUntil([&] { return mute.Got(ControlType::Welcome); }));
  bool answered = false;
  leader.service->Ask("", "settle", [&](const LeaderSession::Answers&) { answered = true; });
  auto beat = Clock::now();
  EXPECT_TRUE(RunUntil([&] {
    if (Clock::now() - beat > 100ms) {
      mute.Send(ControlType::Alive);
      beat = Clock::now();
    }
    return LeaderSaid("waiting for observer2 to answer (1.5 s)");
  }));
  EXPECT_FALSE(answered);
  EXPECT_FALSE(LeaderSaid("observer1 to answer"));
}

TEST_F(DistributedCoReviewTest, AnObserverStartedAgainUnderItsNameTakesItsPlaceBack) {
  AddLeader();
  HearLeader();
  leader.service->Start();
  Open("Bracket");
  LeaderDoes([&] { Select(*leader.participant, {"Bracket/Body/Pad.1"}); });
  const AgreementKey identity = testing::Must(AgreementKey::Generate());
  RawObserver before(server.Url(), runLoop, SessionInvite(), "observer1", "00000000000000b1",
                     identity);
  ASSERT_TRUE(RunUntil([&] { return before.Ready(); }));
  before.Send(ControlType::Hello);
  ASSERT_TRUE(RunUntil([&] { return before.Got(ControlType::Welcome); }));

  // Killed, and started again at once with its key: the one before has not
  // been silent long, and is not gone yet.
  DistributedSettings same = Settings();
  same.identity = identity;
  ObserverNode& again = AddObserver("observer1", same);
  EXPECT_FALSE(again.service->Closed()) << again.service->Refusal();
  EXPECT_TRUE(LeaderSaid("observer1 started again and takes its place in the co-review back"));
  EXPECT_EQ(leader.service->Observers(), std::vector<std::string>{"observer1"});
  Settle();
  ExpectInStep();
  EXPECT_EQ(StandingOf("observer1"), Standing::Connected);

  // Should the one before still be there, it is told that it takes part no more.
  before.Send(ControlType::Alive);
  EXPECT_TRUE(RunUntil([&] { return before.Got(ControlType::Refuse); }));
  LeaderDoes([&] { Select(*leader.participant, {"Bracket/Body/Hole.4"}); });
  ExpectInStep();
}

// A process under a name taken that proves nothing more cannot speak for the
// one there: not admitted while that one may come back, it takes the name
// free once that one has left.
TEST_F(DistributedCoReviewTest, AnUnprovenClaimToANameWaitsUntilItsMemberHasLeft) {
  AddLeader();
  HearLeader();
  RawObserver there(server.Url(), runLoop, SessionInvite(), "observer1", "00000000000000e1");
  ASSERT_TRUE(RunUntil([&] { return there.Ready(); }));
  there.Send(ControlType::Hello);
  ASSERT_TRUE(RunUntil([&] { return there.Got(ControlType::Welcome); }));
  // Silent from now on; another key says hello under its name meanwhile.
  Participant claimant("observer1", library);
  const std::unique_ptr<ObserverSession> claim =
      testing::Must(ObserverSession::Open(claimant, Settings(), runLoop));
  ASSERT_TRUE(RunUntil([&] { return StandingOf("observer1") == Standing::Away; }));
  EXPECT_FALSE(claim->Welcomed());
  ASSERT_TRUE(RunUntil([&] { return claim->Welcomed(); }));
  // Told in that order: the one there has left, the claimant takes part as a newcomer.
  const auto left =
      std::find_if(leaderNotes.begin(), leaderNotes.end(), [](const std::string& iNote) {
        return iNote.rfind("observer1 has left the co-review (silent for ", 0) == 0;
      });
  ASSERT_NE(left, leaderNotes.end());
  EXPECT_NE(std::find(left, leaderNotes.end(), "observer1 takes part in the co-review"),
            leaderNotes.end());
  EXPECT_FALSE(LeaderSaid("started again"));
}

// An observer without a name whose welcome was lost says hello again: it
// keeps the name it was given, and is not taken for another.
TEST_F(DistributedCoReviewTest, AnObserverWithoutANameSaysHelloAgainAndKeepsItsName) {
  AddLeader();
  AddObserver("observer1");
  RawObserver unnamed(server.Url(), runLoop, SessionInvite(), "", "00000000000000f1");
  ASSERT_TRUE(RunUntil([&] { return unnamed.Ready(); }));
  const auto welcomes = [&] {
    return std::count_if(
        unnamed.received.begin(), unnamed.received.end(), [](const ControlRecord& iRecord) {
          return iRecord.type == ControlType::Welcome && iRecord.client == "00000000000000f1";
        });
  };
  unnamed.Send(ControlType::Hello);
  ASSERT_TRUE(RunUntil([&] { return welcomes() == 1; }));
  // Its welcome lost, it says hello again a while later, as an observer does
  // (one just after its welcome is one sent before the welcome came: dropped).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (welcomes() < 2 && std::chrono::steady_clock::now() < deadline) {
    unnamed.Send(ControlType::Hello);
    RunUntil([&] { return welcomes() == 2; }, 200ms);
  }
  ASSERT_EQ(welcomes(), 2);
  EXPECT_FALSE(unnamed.Got(ControlType::Refuse));
  for (const ControlRecord& record : unnamed.received)
    if (record.type == ControlType::Welcome) {
      EXPECT_EQ(record.name, "observer2");
    }
  EXPECT_EQ(leader.service->Observers(), (std::vector<std::string>{"observer1", "observer2"}));
}

TEST_F(DistributedCoReviewTest, ANameTakenByAnotherObserverIsRefused) {
  AddLeader();
  AddObserver("observer1");
  Participant twin("observer1", library);
  const std::unique_ptr<ObserverSession> service =
      testing::Must(ObserverSession::Open(twin, Settings(), runLoop));
  ASSERT_TRUE(RunUntil([&] { return service->Closed(); }));
  EXPECT_FALSE(service->Welcomed());
  EXPECT_EQ(service->Refusal(), "the name 'observer1' is taken in this co-review");
}

// The leader's process went without ending the co-review: each observer's
// part ends with its session, whatever shows it.
TEST_F(DistributedCoReviewTest, AnObserverEndsItsPartWhenTheLeaderClosesTheSession) {
  AddLeader();
  ObserverNode& observer = AddObserver("observer1");
  leader.service->Start();
  ASSERT_TRUE(RunUntil([&] { return observer.service->Active(); }));
  leader.service.reset();
  ASSERT_TRUE(RunUntil([&] { return observer.service->Closed(); }));
  EXPECT_EQ(observer.service->Ending(), "the leader has closed it");
  EXPECT_FALSE(observer.service->Active());
  EXPECT_EQ(observer.participant->CoReview(), nullptr);
}

TEST_F(DistributedCoReviewTest, AGapMakesTheObserverAskForAResynchronization) {
  AddLeader();
  ObserverNode& observer = AddObserver("observer1");
  leader.service->Start();
  Open("Bracket");
  LeaderDoes([&] { Select(*leader.participant, {"Bracket/Body/Pad.1"}); });
  // A frame from far ahead in the leader's sequence: the ones between were
  // lost. It is not applied, and the observer asks to be brought in step.
  const std::string message = LastSelectionMessage();
  // The sequence the leader has reached, as anyone listening sees it; the
  // frame from ahead is signed with the leader's key.
  auto intruder = Intruder();
  std::uint64_t reached = 0;
  std::uint64_t epoch = 0;
  ASSERT_TRUE(intruder->Subscribe(LeaderSubject("review-1"),
                                  [&](const std::string&, const std::string& iData) {
                                    for (const SessionFrame& frame : testing::FramesOf(iData)) {
                                      reached = std::max(reached, frame.sequence);
                                      epoch = frame.epoch;
                                    }
                                  }));
  ASSERT_TRUE(intruder->Flush(2s));
  LeaderDoes([&] { Select(*leader.participant, {"Bracket/Body/Pocket.2"}); });
  ASSERT_TRUE(RunUntil([&] { return reached != 0; }));
  ASSERT_TRUE(
      intruder->Publish(LeaderSubject("review-1"),
                        LeaderFrame(epoch, reached + 10, "VELAfrCollabSelection", message)));
  ASSERT_TRUE(intruder->Flush(2s));
  // The host hears of the change once the standing shows it: it may ask the
  // observer at once.
  std::vector<std::optional<Standing>> told;
  leader.service->SetPresenceListener([&] { told.push_back(StandingOf("observer1")); });
  ASSERT_TRUE(RunUntil([&] { return observer.service->Counters().gaps == 1; }));
  ASSERT_TRUE(RunUntil([&] { return leader.service->Counters().resyncs == 1; }));
  ASSERT_TRUE(RunUntil([&] { return !told.empty(); }));
  EXPECT_EQ(told.front(), Standing::CatchingUp);
  LeaderDoes([&] { Select(*leader.participant, {"Bracket/Body/Hole.4", "Bracket/Body/Pad.1"}); });
  Settle();
  EXPECT_EQ(observer.service->Counters().resyncs, 1);
  EXPECT_EQ(leader.service->Counters().resyncs, 1);
  ExpectInStep();
  EXPECT_EQ(Selection(*observer.participant),
            (std::vector<std::string>{"Bracket/Body/Hole.4", "Bracket/Body/Pad.1"}));
}

// Observers of every format before frames were sealed read why they are
// refused, in their own format; the leader tells of them once a while.
TEST_F(DistributedCoReviewTest, AnObserverOfAnOlderFormatIsRefusedInWordsItReads) {
  AddLeader();
  std::vector<std::string> notes;
  leader.service->SetNoteListener(
      [&](SessionNote, const std::string& iLine) { notes.push_back(iLine); });
  long hellos = 0;
  for (std::uint8_t version = 1; version < SessionFrame::kFirstSealedFormat; ++version) {
    SCOPED_TRACE(static_cast<int>(version));
    std::unique_ptr<NatsClient> old = Intruder();
    ASSERT_TRUE(old);
    std::vector<ControlRecord> refusals;
    ASSERT_TRUE(old->Subscribe(
        LeaderSubject("review-1"), [&](const std::string&, const std::string& iData) {
          const auto frame = DecodeUnsealedFrame(iData, version);
          if (!frame || frame->kind != FrameKind::Control || frame->sender != "leader") return;
          const auto record = DecodeControl(frame->payload, version);
          if (record && record->type == ControlType::Refuse) refusals.push_back(*record);
        }));
    ControlRecord hello;
    hello.type = ControlType::Hello;
    hello.client = "00000000000000a" + std::to_string(version);
    hello.name = "observer1";
    const SessionFrame frame = testing::FrameOf(FrameKind::Control, "review-1", "observer1", 0, 1,
                                                "", EncodeControl(hello, version));
    const std::string why = "a participant of session format " + std::to_string(version) +
                            " cannot take part with one of format " +
                            std::to_string(SessionFrame::kFormatVersion) +
                            ": every participant needs the same coreview version";
    for (std::size_t told = 1; told <= 2; ++told, ++hellos) {
      ASSERT_TRUE(old->Publish(ObserverSubject("review-1"), EncodeUnsealedFrame(frame, version)));
      ASSERT_TRUE(RunUntil([&] { return refusals.size() == told; }));
      EXPECT_EQ(refusals.back().client, hello.client);
      EXPECT_EQ(refusals.back().text, why);
    }
  }
  // Told once a while, and nobody takes part.
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes.front().rfind("dropped a frame of session frame format 1: its sender runs "
                                "another version of coreview (this one speaks " +
                                    std::to_string(SessionFrame::kFormatVersion) + ")",
                                0),
            0u)
      << notes.front();
  EXPECT_TRUE(leader.service->Observers().empty());
  EXPECT_EQ(leader.service->Counters().malformed, hellos);
}

TEST_F(DistributedCoReviewTest, MalformedAndForeignFramesAreDroppedAndCounted) {
  AddLeader();
  ObserverNode& observer = AddObserver("observer1");
  leader.service->Start();
  Open("Bracket");
  LeaderDoes([&] { Select(*leader.participant, {"Bracket/Body/Pad.1"}); });
  const std::string message = LastSelectionMessage();
  LeaderDoes([&] { Select(*leader.participant, {"Bracket/Body/Pocket.2"}); });
  const std::vector<std::string> before = Selection(*observer.participant);

  std::vector<std::string> told;
  observer.service->SetNoteListener(
      [&](SessionNote, const std::string& iLine) { told.push_back(iLine); });
  auto intruder = Intruder();
  const std::string toObservers = LeaderSubject("review-1");
  const std::string toLeader = ObserverSubject("review-1");
  const FrameKey guessed{testing::Must(SecretKeyBytes::Random())};
  // Not a frame, a frame of the format before, a frame cut short.
  for (const std::string& bytes :
       {std::string("garbage"), std::string("VELF\x01\x01", 6),
        LeaderFrame(1, 1, "VELAfrCollabSelection", message).substr(0, 20)})
    ASSERT_TRUE(intruder->Publish(toObservers, bytes));
  // Another co-review's frame, and one that claims another sender.
  ASSERT_TRUE(intruder->Publish(
      toObservers, LeaderFrame(1, 1, "VELAfrCollabSelection", message, "leader", "other")));
  ASSERT_TRUE(intruder->Publish(toObservers,
                                LeaderFrame(1, 1, "VELAfrCollabSelection", message, "observer1")));
  // The leader's, sealed with a key guessed.
  ASSERT_TRUE(
      intruder->Publish(toObservers, LeaderFrame(1, 1, "VELAfrCollabSelection", message, "leader",
                                                 "review-1", FrameSeal(guessed))));
  // On the observers' subject: no frame may claim to come from the leader,
  // and an observer's is sealed with its own key only.
  ASSERT_TRUE(
      intruder->Publish(toLeader, LeaderFrame(1, 1, "VELAfrCollabSelection", message, "leader")));
  ASSERT_TRUE(
      intruder->Publish(toLeader, LeaderFrame(1, 1, "VELAfrCollabSelection", message, "observer1",
                                              "review-1", FrameSeal(guessed))));
  ASSERT_TRUE(intruder->Publish(toLeader, "garbage"));
  ASSERT_TRUE(intruder->Flush(2s));
  ASSERT_TRUE(RunUntil([&] {
    const SessionCounters& seen = observer.service->Counters();
    const SessionCounters& led = leader.service->Counters();
    return seen.malformed == 3 && seen.foreign == 2 && seen.forged == 1 && led.malformed == 1 &&
           led.foreign == 1 && led.forged == 1;
  }));
  // A peer of an older coreview is told for what it is.
  const std::string older =
      "dropped a frame of session frame format 1: its sender runs another version of coreview "
      "(this one speaks " +
      std::to_string(SessionFrame::kFormatVersion) +
      ") and cannot take part until both run the same (";
  EXPECT_EQ(std::count_if(told.begin(), told.end(),
                          [&](const std::string& iLine) { return iLine.rfind(older, 0) == 0; }),
            1);
  Settle();
  EXPECT_EQ(Selection(*observer.participant), before);
  EXPECT_EQ(observer.service->Counters().gaps, 0);
  ExpectInStep();
}

TEST_F(DistributedCoReviewTest, AHundredThousandElementSelectionReachesEveryObserverIntact) {
  DocumentDefinition large{"Plate", "Part", {}};
  std::vector<std::string> selection;
  for (int i = 1; i <= 100'000; ++i) {
    large.entities.push_back("Hole." + std::to_string(i));
    selection.push_back("Plate/Hole." + std::to_string(i));
  }
  vel::testing::Define(library, large);
  AddLeader();
  AddObserver("observer1");
  AddObserver("observer2");
  leader.service->Start();
  Open("Plate");
  LeaderDoes([&] { Select(*leader.participant, selection); });
  // More than the server takes in one message: it went in parts.
  EXPECT_GT(LastSelectionMessage().size(), std::size_t{1} << 20);
  for (ObserverNode& observer : observers) {
    EXPECT_EQ(Selection(*observer.participant), selection) << observer.participant->Name();
    EXPECT_EQ(observer.service->Counters().brokenParts, 0);
  }
}

TEST_F(DistributedCoReviewTest, AServerRestartEndsWithEveryObserverInStep) {
  AddLeader();
  AddObserver("observer1");
  AddObserver("observer2");
  leader.service->Start();
  Open("Bracket");
  LeaderDoes([&] { Select(*leader.participant, {"Bracket/Body/Pad.1"}); });
  server.Stop();
  // What the leader does meanwhile cannot reach anyone in time.
  leader.service->Act([&] {
    leader.participant->nextWindowCollaborated = true;
    leader.participant->Layout().OpenWindow(*leader.participant->LoadDocument("Gearbox"));
    Select(*leader.participant, {"Gearbox/Housing"});
  });
  runLoop.RunOne(300ms);
  ASSERT_TRUE(server.Start()) << server.Error();
  ASSERT_TRUE(RunUntil([&] {
    for (ObserverNode& observer : observers)
      if (observer.service->Counters().resyncs == 0) return false;
    return true;
  }));
  Settle();
  ExpectInStep();
  EXPECT_EQ(CurrentWindow(*observers[0].participant), "Gearbox");
  EXPECT_EQ(Selection(*observers[1].participant), (std::vector<std::string>{"Gearbox/Housing"}));
}

TEST_F(DistributedCoReviewTest, WhileTheServerIsAwayTheWaitTellsHowLongAndHowManyRounds) {
  AddLeader();
  HearLeader();
  AddObserver("observer1");
  server.Stop();
  ASSERT_TRUE(RunUntil([&] { return LeaderSaid("reconnecting to the NATS server at "); }));
  EXPECT_TRUE(LeaderSaid("disconnected from the NATS server, reconnecting"));
  EXPECT_TRUE(LeaderSaid("reconnecting to the NATS server at " + server.Url() + " (2 s"));
  EXPECT_EQ(leader.service->Server(), "");
  ASSERT_TRUE(server.Start()) << server.Error();
  ASSERT_TRUE(
      RunUntil([&] { return LeaderSaid("reconnected to the NATS server at " + server.Url()); }));
  EXPECT_EQ(leader.service->Server(), server.Url());
  // Nobody was taken for gone meanwhile: silence is not judged while this side is cut off.
  EXPECT_FALSE(LeaderSaid("has left"));
}

// The server configuration of the resources: only a session's leader may
// publish on its leader's subject.
class PermissionsTest : public DistributedCoReviewTest {
 protected:
  PermissionsTest() : DistributedCoReviewTest(Arguments()) {}

  static std::vector<std::string> Arguments() {
    // Each test runs in a process of its own: the server started here takes
    // its passwords from this environment.
    for (const char* variable :
         {"COREVIEW_DESIGN42_LEADER", "COREVIEW_DESIGN42_OBSERVER1", "COREVIEW_DESIGN42_OBSERVER2",
          "COREVIEW_DESIGN43_LEADER", "COREVIEW_DESIGN43_OBSERVER1", "COREVIEW_AUDITOR"})
      setenv(variable, (std::string(variable) + "-secret").c_str(), 1);
    return {"-c", (ResourceDirectory() / "nats" / "coreview-server.conf").string()};
  }

  DistributedSettings As(const std::string& iUser, const std::string& iVariable) {
    DistributedSettings settings = Settings(iUser, iVariable + "-secret");
    settings.session = "design-42";
    return settings;
  }
};

TEST_F(PermissionsTest, AnObserversForgedMessageIsNotApplied) {
  AddLeader(As("design-42-leader", "COREVIEW_DESIGN42_LEADER"));
  ObserverNode& first =
      AddObserver("observer1", As("design-42-observer1", "COREVIEW_DESIGN42_OBSERVER1"));
  ObserverNode& second =
      AddObserver("observer2", As("design-42-observer2", "COREVIEW_DESIGN42_OBSERVER2"));
  leader.service->Start();
  Open("Bracket");
  LeaderDoes([&] { Select(*leader.participant, {"Bracket/Body/Pad.1"}); });
  const std::string message = LastSelectionMessage();
  LeaderDoes([&] { Select(*leader.participant, {"Bracket/Body/Pocket.2"}); });

  // An observer's credentials, a frame that looks like the leader's next one.
  auto forger = Intruder("design-42-observer1", "COREVIEW_DESIGN42_OBSERVER1-secret");
  std::vector<NatsEvent> events;
  forger->SetEventHandler([&](NatsEvent iEvent) { events.push_back(iEvent); });
  // The publish itself succeeds: the server refuses the frame afterwards.
  ASSERT_TRUE(
      forger->Publish(LeaderSubject("design-42"),
                      LeaderFrame(1, 1, "VELAfrCollabSelection", message, "leader", "design-42")));
  static_cast<void>(forger->Flush(2s));
  ASSERT_TRUE(RunUntil([&] { return !events.empty(); }));
  EXPECT_EQ(events.front(), NatsEvent::NotPermitted);  // the server refused it
  EXPECT_EQ(forger->Refusal(),
            "the NATS server refused user 'design-42-observer1' publishing on "
            "velcollab.v1.design-42.leader (a permissions violation: see the server's permissions "
            "for this session)");
  Settle();
  for (ObserverNode* observer : {&first, &second}) {
    EXPECT_EQ(Selection(*observer->participant),
              (std::vector<std::string>{"Bracket/Body/Pocket.2"}));
    EXPECT_EQ(observer->service->Counters().gaps, 0);
  }
  ExpectInStep();
}

TEST_F(PermissionsTest, WrongCredentialsAreRefusedWithoutShowingThem) {
  Participant participant("leader", library);
  const Expected<std::unique_ptr<LeaderSession>> service =
      LeaderSession::Open(participant, As("design-42-leader", "not-the-password"), runLoop);
  ASSERT_FALSE(service) << "connected with a wrong password";
  const std::string why = service.GetStatus().Why();
  EXPECT_NE(why.find("cannot connect to NATS"), std::string::npos) << why;
  EXPECT_EQ(why.find("not-the-password"), std::string::npos);
}

TEST(SessionIdTest, NamesThatNatsGivesAMeaningAreRefused) {
  EXPECT_EQ(SessionIdProblem("design-review_42"), "");
  for (const char* id : {"", "a.b", "a*", "a>", "a b", "a\tb", "a\nb", "ré"})
    EXPECT_NE(SessionIdProblem(id), "") << id;
  EXPECT_NE(SessionIdProblem(std::string(65, 'a')), "");
  EXPECT_EQ(LeaderSubject("s1"), "velcollab.v1.s1.leader");
  EXPECT_EQ(ObserverSubject("s1"), "velcollab.v1.s1.observer");
  EXPECT_NE(ParticipantNameProblem("leader"), "");
}

}  // namespace
}  // namespace vel
