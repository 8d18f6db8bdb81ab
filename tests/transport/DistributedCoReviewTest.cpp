// The distributed session service against a real server on loopback: a
// leader and observers, each with its own connection (here in one process
// and one run loop), kept in step through the leader's frames only; what is
// malformed, foreign or forged is dropped and counted; a gap, a lost server or
// a late join ends with every observer in step again. Each test runs in a
// process of its own: the module's process-wide values start fresh.
#include <algorithm>

#include "SessionFixture.h"

namespace vel {
namespace {

using namespace std::chrono_literals;
using testing::CurrentWindow;
using testing::DistributedCoReviewTest;
using testing::Select;
using testing::Selection;
using testing::Windows;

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

TEST_F(DistributedCoReviewTest, ANameTakenByAnotherObserverIsRefused) {
  AddLeader();
  AddObserver("observer1");
  Participant twin("observer1", library);
  ObserverSession service(twin, Settings(), runLoop);
  ASSERT_TRUE(RunUntil([&] { return service.Closed(); }));
  EXPECT_FALSE(service.Welcomed());
  EXPECT_EQ(service.Refusal(), "the name 'observer1' is taken in this co-review");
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
  // frame from ahead is sealed with the session's key.
  auto intruder = Intruder();
  std::uint64_t reached = 0;
  std::uint64_t epoch = 0;
  ASSERT_TRUE(intruder->Subscribe(LeaderSubject("review-1"),
                                  [&](const std::string&, const std::string& iData) {
                                    if (auto frame = DecodeFrame(iData)) {
                                      reached = std::max(reached, frame->sequence);
                                      epoch = frame->epoch;
                                    }
                                  }));
  ASSERT_TRUE(intruder->Flush(2s));
  LeaderDoes([&] { Select(*leader.participant, {"Bracket/Body/Pocket.2"}); });
  ASSERT_TRUE(RunUntil([&] { return reached != 0; }));
  ASSERT_TRUE(
      intruder->Publish(LeaderSubject("review-1"),
                        LeaderFrame(epoch, reached + 10, "VELAfrCollabSelection", message)));
  ASSERT_TRUE(intruder->Flush(2s));
  ASSERT_TRUE(RunUntil([&] { return observer.service->Counters().gaps == 1; }));
  LeaderDoes([&] { Select(*leader.participant, {"Bracket/Body/Hole.4", "Bracket/Body/Pad.1"}); });
  Settle();
  EXPECT_EQ(observer.service->Counters().resyncs, 1);
  EXPECT_EQ(leader.service->Counters().resyncs, 1);
  ExpectInStep();
  EXPECT_EQ(Selection(*observer.participant),
            (std::vector<std::string>{"Bracket/Body/Hole.4", "Bracket/Body/Pad.1"}));
}

// Observers of both formats before frames were sealed read why they are
// refused, in their own format; the leader tells of them once a while.
TEST_F(DistributedCoReviewTest, AnObserverOfAnOlderFormatIsRefusedInWordsItReads) {
  AddLeader();
  std::vector<std::string> notes;
  leader.service->SetNoteListener(
      [&](SessionNote, const std::string& iLine) { notes.push_back(iLine); });
  long hellos = 0;
  for (const std::uint8_t version : {std::uint8_t{1}, std::uint8_t{2}}) {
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
    hello.client = "00000000000000aa";
    hello.name = "observer1";
    SessionFrame frame;
    frame.kind = FrameKind::Control;
    frame.coReview = "review-1";
    frame.sender = "observer1";
    frame.sequence = 1;
    frame.payload = EncodeControl(hello, version);
    const std::string why = "a participant of session format " + std::to_string(version) +
                            " cannot take part with one of format 3: every participant needs "
                            "the same coreview version";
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
                                "another version of coreview (this one speaks 3)",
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
  const FrameKey guessed{RandomKeyBytes()};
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
  ASSERT_TRUE(intruder->Publish(toObservers, LeaderFrame(1, 1, "VELAfrCollabSelection", message,
                                                         "leader", "review-1", guessed)));
  // On the observers' subject: no frame may claim to come from the leader,
  // and an observer's is sealed with its own key only.
  ASSERT_TRUE(
      intruder->Publish(toLeader, LeaderFrame(1, 1, "VELAfrCollabSelection", message, "leader")));
  ASSERT_TRUE(intruder->Publish(toLeader, LeaderFrame(1, 1, "VELAfrCollabSelection", message,
                                                      "observer1", "review-1", guessed)));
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
      "(this one speaks 3) and cannot take part until both run the same (";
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
  library.Define(large);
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
    leader.participant->Layout().OpenWindow(leader.participant->LoadDocument("Gearbox"));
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
  try {
    LeaderSession service(participant, As("design-42-leader", "not-the-password"), runLoop);
    FAIL() << "connected with a wrong password";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("cannot connect to NATS"), std::string::npos)
        << error.what();
    EXPECT_EQ(std::string(error.what()).find("not-the-password"), std::string::npos);
  }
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
