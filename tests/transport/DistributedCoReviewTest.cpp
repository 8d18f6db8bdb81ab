// The distributed session service against a real server on loopback: a
// leader and observers, each with its own connection (here in one process
// and one run loop), kept in step through the leader's frames only; what is
// malformed, foreign or forged is dropped and counted; a gap, a lost server or
// a late join ends with every observer in step again; an observer that falls
// silent is away, then gone, while the leader is idle; one that starts again
// under its name takes its place back. Each test runs in a process of its
// own: the module's process-wide values start fresh.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "NatsServer.h"
#include "vel/VELCSO.h"
#include "vel/VELFrmEditor.h"
#include "vel/VELFrmLayout.h"
#include "vel/VELPathElement.h"
#include "vel/run/LeaderSession.h"
#include "vel/run/ObjectModel.h"
#include "vel/run/ObserverSession.h"
#include "vel/run/SessionFrame.h"
#include "vel/run/SessionRules.h"
#include "vel/run/Settings.h"

namespace vel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::vector<std::string> Selection(Participant& iParticipant) {
  CurrentParticipantScope scope(&iParticipant);
  std::vector<std::string> selection;
  VELFrmWindow* window = iParticipant.Layout().GetCurrentWindow();
  if (!window) return selection;
  VELCSO* set = window->GetEditor().GetCSO();
  set->InitElementList();
  for (VELBaseUnknown* member; (member = set->NextElement());)
    selection.push_back(static_cast<VELPathElement*>(member)->Identifier());
  return selection;
}

std::string CurrentWindow(Participant& iParticipant) {
  VELFrmWindow* window = iParticipant.Layout().GetCurrentWindow();
  return window ? window->GetName() : "";
}

std::vector<std::string> Windows(Participant& iParticipant) {
  std::vector<std::string> names;
  for (VELFrmWindow* window : iParticipant.Layout().GetWindowList(0, 0))
    names.push_back(window->GetName() + "#" + std::to_string(rules::WindowIdOf(window)));
  return names;
}

void Select(Participant& iParticipant, const std::vector<std::string>& iIdentifiers) {
  VELCSO* set = VELFrmEditor::GetCurrentEditor()->GetCSO();
  set->Empty(iIdentifiers.empty() ? 1 : 0);
  for (std::size_t i = 0; i < iIdentifiers.size(); ++i) {
    auto* path =
        new VELPathElement(Document::ChainTo(*iParticipant.ResolveOpenEntity(iIdentifiers[i])));
    set->AddElement(path, i + 1 == iIdentifiers.size() ? 1 : 0);
    path->Release();
  }
}

class DistributedCoReviewTest : public ::testing::Test {
 protected:
  template <class Session>
  struct Node {
    std::unique_ptr<Participant> participant;
    std::unique_ptr<Session> service;
  };
  using LeaderNode = Node<LeaderSession>;
  using ObserverNode = Node<ObserverSession>;

  static void SetUpTestSuite() {
    std::string error;
    ASSERT_TRUE(LoadModule("VELAfrCollab", error)) << error;
    SetProjectActivationLevel(1);
  }

  explicit DistributedCoReviewTest(std::vector<std::string> iServerArguments = {})
      : server(std::move(iServerArguments)) {
    library.LoadDirectory(ResourceDirectory() / "documents");
  }

  void SetUp() override { ASSERT_TRUE(server.Running()) << server.Error(); }

  void TearDown() override {
    for (auto it = observers.rbegin(); it != observers.rend(); ++it) it->service.reset();
    leader.service.reset();
  }

  DistributedSettings Settings(const std::string& iUser = "", const std::string& iPassword = "") {
    DistributedSettings settings;
    settings.nats.url = server.Url();
    settings.nats.user = iUser;
    settings.nats.password = iPassword;
    settings.session = "review-1";
    settings.SetTimeout(1500ms);
    return settings;
  }

  void AddLeader(DistributedSettings iSettings) {
    leader.participant = std::make_unique<Participant>("leader", library);
    leader.participant->Record().recordSentMessages = true;
    leader.service =
        std::make_unique<LeaderSession>(*leader.participant, std::move(iSettings), runLoop);
  }
  void AddLeader() { AddLeader(Settings()); }

  ObserverNode& AddObserver(const std::string& iName, DistributedSettings iSettings) {
    ObserverNode node;
    node.participant = std::make_unique<Participant>(iName, library);
    node.service =
        std::make_unique<ObserverSession>(*node.participant, std::move(iSettings), runLoop);
    observers.push_back(std::move(node));
    ObserverNode& added = observers.back();
    EXPECT_TRUE(RunUntil([&] { return added.service->Welcomed(); })) << iName;
    return added;
  }
  ObserverNode& AddObserver(const std::string& iName) { return AddObserver(iName, Settings()); }

  template <class Condition>
  bool RunUntil(Condition&& iCondition, std::chrono::milliseconds iLimit = 10s) {
    const auto deadline = Clock::now() + iLimit;
    while (!iCondition() && Clock::now() < deadline) runLoop.RunOne(10ms);
    return iCondition();
  }

  // Every observer has applied everything the leader sent so far.
  void Settle() {
    bool settled = false;
    leader.service->Ask("", "settle", [&](const LeaderSession::Answers&) { settled = true; });
    ASSERT_TRUE(RunUntil([&] { return settled; }, 150s));
  }

  void LeaderDoes(const std::function<void()>& iAction) {
    leader.service->Act(iAction);
    Settle();
  }

  void Open(const std::string& iDocument, bool iShared = true) {
    LeaderDoes([&] {
      leader.participant->nextWindowCollaborated = iShared;
      leader.participant->Layout().OpenWindow(leader.participant->LoadDocument(iDocument));
    });
  }

  void ExpectInStep() {
    for (ObserverNode& observer : observers) {
      const std::string& name = observer.participant->Name();
      EXPECT_EQ(CurrentWindow(*observer.participant), CurrentWindow(*leader.participant)) << name;
      EXPECT_EQ(Windows(*observer.participant), Windows(*leader.participant)) << name;
      EXPECT_EQ(Selection(*observer.participant), Selection(*leader.participant)) << name;
    }
  }

  // A connection of the test's own, as anyone with access to the server has.
  std::unique_ptr<NatsClient> Intruder(const std::string& iUser = "",
                                       const std::string& iPassword = "") {
    NatsSettings settings;
    settings.url = server.Url();
    settings.user = iUser;
    settings.password = iPassword;
    auto client = NatsClient::Connect(settings, runLoop);
    EXPECT_TRUE(client) << client.GetStatus().Why();
    return client ? std::move(*client) : nullptr;
  }

  std::string LeaderFrame(std::uint64_t iSequence, const std::string& iMessenger,
                          const std::string& iPayload, const std::string& iSender = "leader",
                          const std::string& iSession = "review-1") {
    SessionFrame frame;
    frame.kind = FrameKind::Message;
    frame.coReview = iSession;
    frame.sender = iSender;
    frame.sequence = iSequence;
    frame.messenger = iMessenger;
    frame.payload = iPayload;
    return EncodeFrame(frame);
  }

  // The selection message that the leader sent last, to replay it forged.
  std::string LastSelectionMessage() {
    for (auto it = leader.participant->Record().sent.rbegin();
         it != leader.participant->Record().sent.rend(); ++it)
      if (it->messenger == "VELAfrCollabSelection") return it->bytes;
    return "";
  }

  // The leader's notes from now on, in leaderNotes.
  void HearLeader() {
    leader.service->SetNoteListener(
        [this](SessionNote, const std::string& iLine) { leaderNotes.push_back(iLine); });
  }
  bool LeaderSaid(const std::string& iText) const {
    for (const std::string& note : leaderNotes)
      if (note.find(iText) != std::string::npos) return true;
    return false;
  }

  // How the leader sees an observer now.
  std::optional<Standing> StandingOf(const std::string& iName) const {
    for (const LeaderSession::MemberPresence& member : leader.service->Presence())
      if (member.name == iName) return member.standing;
    return std::nullopt;
  }

  testing::NatsServer server;
  DocumentLibrary library;
  RunLoop runLoop;
  LeaderNode leader;
  std::deque<ObserverNode> observers;  // references stay valid as observers come
  std::vector<std::string> leaderNotes;
};

// An observer as another process sends it, through a connection of the
// test's own: it says hello and signs of life when told, and keeps what the
// leader publishes. Stopping its signs of life is what a crash looks like.
class RawObserver {
 public:
  RawObserver(const std::string& iUrl, RunLoop& ioLoop, std::string iName, std::string iClient)
      : _name(std::move(iName)), _client(std::move(iClient)) {
    NatsSettings settings;
    settings.url = iUrl;
    auto client = NatsClient::Connect(settings, ioLoop);
    EXPECT_TRUE(client) << client.GetStatus().Why();
    if (!client) return;
    _connection = std::move(*client);
    EXPECT_TRUE(_connection->Subscribe(LeaderSubject("review-1"),
                                       [this](const std::string&, const std::string& iData) {
                                         auto frame = DecodeFrame(iData);
                                         if (!frame || frame->kind != FrameKind::Control) return;
                                         if (auto record = DecodeControl(frame->payload))
                                           received.push_back(std::move(*record));
                                       }));
    EXPECT_TRUE(_connection->Flush(2s));
  }

  void Send(ControlType iType) {
    ControlRecord record;
    record.type = iType;
    record.client = _client;
    record.name = _name;
    SessionFrame frame;
    frame.kind = FrameKind::Control;
    frame.coReview = "review-1";
    frame.sender = _name;
    frame.sequence = iType == ControlType::Alive ? 0 : ++_sequence;
    frame.payload = EncodeControl(record);
    EXPECT_TRUE(_connection->Publish(ObserverSubject("review-1"), EncodeFrame(frame)));
  }

  // A record of that type for this client has come from the leader.
  bool Got(ControlType iType) const {
    for (const ControlRecord& record : received)
      if (record.type == iType && record.client == _client) return true;
    return false;
  }

  std::vector<ControlRecord> received;

 private:
  std::string _name;
  std::string _client;
  std::uint64_t _sequence = 0;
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
  RawObserver ghost(server.Url(), runLoop, "observer2", "00000000000000c2");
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
  RawObserver mute(server.Url(), runLoop, "observer2", "00000000000000d2");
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
  RawObserver before(server.Url(), runLoop, "observer1", "00000000000000b1");
  before.Send(ControlType::Hello);
  ASSERT_TRUE(RunUntil([&] { return before.Got(ControlType::Welcome); }));

  // Killed, and started again at once: the one before has not been silent
  // long, and is not gone yet.
  ObserverNode& again = AddObserver("observer1");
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
  // The sequence the leader has reached, as anyone listening sees it.
  auto intruder = Intruder();
  std::uint64_t reached = 0;
  ASSERT_TRUE(intruder->Subscribe(LeaderSubject("review-1"),
                                  [&](const std::string&, const std::string& iData) {
                                    if (auto frame = DecodeFrame(iData))
                                      reached = std::max(reached, frame->sequence);
                                  }));
  ASSERT_TRUE(intruder->Flush(2s));
  LeaderDoes([&] { Select(*leader.participant, {"Bracket/Body/Pocket.2"}); });
  ASSERT_TRUE(RunUntil([&] { return reached != 0; }));
  ASSERT_TRUE(intruder->Publish(LeaderSubject("review-1"),
                                LeaderFrame(reached + 10, "VELAfrCollabSelection", message)));
  ASSERT_TRUE(intruder->Flush(2s));
  // The host hears of the change once the standing shows it: it may ask the
  // observer at once.
  std::vector<std::optional<Standing>> told;
  leader.service->SetPresenceListener([&] { told.push_back(StandingOf("observer1")); });
  ASSERT_TRUE(RunUntil([&] { return observer.service->Counters().gaps == 1; }));
  ASSERT_TRUE(RunUntil([&] { return leader.service->Counters().resyncs == 1; }));
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(told.front(), Standing::CatchingUp);
  LeaderDoes([&] { Select(*leader.participant, {"Bracket/Body/Hole.4", "Bracket/Body/Pad.1"}); });
  Settle();
  EXPECT_EQ(observer.service->Counters().resyncs, 1);
  EXPECT_EQ(leader.service->Counters().resyncs, 1);
  ExpectInStep();
  EXPECT_EQ(Selection(*observer.participant),
            (std::vector<std::string>{"Bracket/Body/Hole.4", "Bracket/Body/Pad.1"}));
}

TEST_F(DistributedCoReviewTest, AnObserverOfAnOlderFormatIsRefusedInWordsItReads) {
  AddLeader();
  std::vector<std::string> notes;
  leader.service->SetNoteListener(
      [&](SessionNote, const std::string& iLine) { notes.push_back(iLine); });
  std::unique_ptr<NatsClient> old = Intruder();
  ASSERT_TRUE(old);
  // The refusals heard, each in the format it came in.
  std::vector<std::pair<std::uint8_t, ControlRecord>> refusals;
  ASSERT_TRUE(
      old->Subscribe(LeaderSubject("review-1"), [&](const std::string&, const std::string& iData) {
        const std::optional<std::uint8_t> version = FrameFormatVersion(iData);
        if (!version) return;
        const auto frame = DecodeFrame(iData, *version);
        if (!frame || frame->kind != FrameKind::Control) return;
        const auto record = DecodeControl(frame->payload);
        if (record && record->type == ControlType::Refuse) refusals.emplace_back(*version, *record);
      }));
  // Each older format, its hello sent twice: refused in its own format each time.
  std::vector<std::string> told;
  for (std::uint8_t version = 1; version < SessionFrame::kFormatVersion; ++version) {
    SCOPED_TRACE(static_cast<int>(version));
    ControlRecord hello;
    hello.type = ControlType::Hello;
    hello.client = "00000000000000a" + std::to_string(version);
    hello.name = "observer1";
    SessionFrame frame;
    frame.kind = FrameKind::Control;
    frame.coReview = "review-1";
    frame.sender = "observer1";
    frame.sequence = 1;
    frame.payload = EncodeControl(hello);
    const std::string why = "a participant of session format " + std::to_string(version) +
                            " cannot take part with one of format " +
                            std::to_string(SessionFrame::kFormatVersion) +
                            ": every participant needs the same coreview version";
    told.push_back(why);
    for (int sent = 0; sent < 2; ++sent) {
      const std::size_t before = refusals.size();
      ASSERT_TRUE(old->Publish(ObserverSubject("review-1"), EncodeFrame(frame, version)));
      ASSERT_TRUE(RunUntil([&] { return refusals.size() == before + 1; }));
      EXPECT_EQ(refusals.back().first, version);
      EXPECT_EQ(refusals.back().second.client, hello.client);
      EXPECT_EQ(refusals.back().second.text, why);
    }
  }
  // Told once a format, and nobody takes part.
  EXPECT_EQ(notes, told);
  EXPECT_TRUE(leader.service->Observers().empty());
  EXPECT_EQ(leader.service->Counters().malformed,
            2 * static_cast<long>(SessionFrame::kFormatVersion - 1));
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

  auto intruder = Intruder();
  const std::string toObservers = LeaderSubject("review-1");
  const std::string toLeader = ObserverSubject("review-1");
  for (const std::string& bytes : {std::string("garbage"), std::string("VELF\x01\x01", 6),
                                   LeaderFrame(1, "VELAfrCollabSelection", message).substr(0, 20)})
    ASSERT_TRUE(intruder->Publish(toObservers, bytes));
  // Another co-review's frame, and one that claims another sender.
  ASSERT_TRUE(intruder->Publish(
      toObservers, LeaderFrame(1, "VELAfrCollabSelection", message, "leader", "other")));
  ASSERT_TRUE(intruder->Publish(toObservers,
                                LeaderFrame(1, "VELAfrCollabSelection", message, "observer1")));
  // On the observers' subject: messages are never carried, and no frame
  // may claim to come from the leader.
  ASSERT_TRUE(
      intruder->Publish(toLeader, LeaderFrame(1, "VELAfrCollabSelection", message, "observer1")));
  ASSERT_TRUE(
      intruder->Publish(toLeader, LeaderFrame(1, "VELAfrCollabSelection", message, "leader")));
  ASSERT_TRUE(intruder->Publish(toLeader, "garbage"));
  ASSERT_TRUE(intruder->Flush(2s));
  ASSERT_TRUE(RunUntil([&] {
    return observer.service->Counters().malformed == 3 &&
           observer.service->Counters().foreign == 2 && leader.service->Counters().malformed == 1 &&
           leader.service->Counters().foreign == 2;
  }));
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

// The example server configuration of the resources: only the leader may
// publish on the leader's subject.
class PermissionsTest : public DistributedCoReviewTest {
 protected:
  PermissionsTest() : DistributedCoReviewTest(Arguments()) {}

  static std::vector<std::string> Arguments() {
    // Each test runs in a process of its own: the server started here takes
    // its passwords from this environment.
    setenv("COREVIEW_LEADER_PASSWORD", "leader-secret-1", 1);
    setenv("COREVIEW_OBSERVER_PASSWORD", "observer-secret-2", 1);
    return {"-c", (ResourceDirectory() / "nats" / "coreview-server.conf").string()};
  }
};

TEST_F(PermissionsTest, AnObserversForgedMessageIsNotApplied) {
  AddLeader(Settings("leader", "leader-secret-1"));
  ObserverNode& first = AddObserver("observer1", Settings("observer", "observer-secret-2"));
  ObserverNode& second = AddObserver("observer2", Settings("observer", "observer-secret-2"));
  leader.service->Start();
  Open("Bracket");
  LeaderDoes([&] { Select(*leader.participant, {"Bracket/Body/Pad.1"}); });
  const std::string message = LastSelectionMessage();
  LeaderDoes([&] { Select(*leader.participant, {"Bracket/Body/Pocket.2"}); });

  // An observer's credentials, a frame that looks like the leader's next one.
  auto forger = Intruder("observer", "observer-secret-2");
  std::vector<NatsEvent> events;
  forger->SetEventHandler([&](NatsEvent iEvent) { events.push_back(iEvent); });
  // The publish itself succeeds: the server refuses the frame afterwards.
  ASSERT_TRUE(
      forger->Publish(LeaderSubject("review-1"), LeaderFrame(1, "VELAfrCollabSelection", message)));
  static_cast<void>(forger->Flush(2s));
  ASSERT_TRUE(RunUntil([&] { return !events.empty(); }));
  EXPECT_EQ(events.front(), NatsEvent::Error);  // the server refused it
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
    LeaderSession service(participant, Settings("leader", "not-the-password"), runLoop);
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
