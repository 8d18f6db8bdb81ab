// The leader's side of window synchronization: what its window events send,
// its own notice on leaving and re-entering the shared windows, ForceSynchro,
// the leader's availability mode after each send, and the refusal of its own
// callbacks while a received message is applied. Each test runs in a process
// of its own: the id counter starts at 0 and the leader in public space.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "vel/VELFrmLayout.h"
#include "window/WindowFixture.h"

namespace {

using vel::testing::IdOf;
using vel::testing::Ints;
using vel::testing::kPending;
using vel::testing::SendLines;
using vel::testing::SetIdOf;
using vel::testing::TraceLines;
using vel::testing::WindowFixture;

// Each callback traces a line on entry and another on exit. A callback that returns early leaves
// out the exit line, so the tests below read a missing exit as a sign of how far it got.
constexpr const char* kCreatedEntry = "--> VELAfrCollabFrmWindow::WindowCreatedLeaderCB";
constexpr const char* kCreatedExit = "<-- VELAfrCollabFrmWindow::WindowCreatedLeaderCB";
constexpr const char* kActivatedEntry = "--> VELAfrCollabFrmWindow::WindowActivatedLeaderCB";
constexpr const char* kActivatedExit = "<-- VELAfrCollabFrmWindow::WindowActivatedLeaderCB";
constexpr const char* kDeletedEntry = "--> VELAfrCollabFrmWindow::WindowDeletedLeaderCB";
constexpr const char* kDeletedExit = "<-- VELAfrCollabFrmWindow::WindowDeletedLeaderCB";
constexpr const char* kForceEntry = "--> VELAfrCollabFrmWindow::ForceSynchro";
constexpr const char* kForceExit = "<-- VELAfrCollabFrmWindow::ForceSynchro";

// Both notices carry the same id and differ only in title and text, so a check has to compare the
// whole notice to tell entering from coming back.
const vel::Notice kEntering{"AfrCollabLeaderFeedback", "private space",
                            "Information : Entering private space"};
const vel::Notice kBack{"AfrCollabLeaderFeedback", "Public space",
                        "Information : going back to public space"};

// Flattens the parts in order into one list. A single line has to be wrapped in braces to count as
// a part, so that it can stand next to the several lines SendLines gives for one message.
TraceLines Join(std::initializer_list<TraceLines> iParts) {
  TraceLines all;
  for (const TraceLines& part : iParts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Puts the messenger in the leader's role before each test body, so that opening, activating or
// closing a window through the layout is enough to run the callbacks and send. Tests that need
// silence remove the callbacks themselves.
class LeaderTest : public WindowFixture {
 protected:
  // A non-fatal check, because googletest's ASSERT macros return from the function and cannot be
  // used in a constructor.
  LeaderTest() { EXPECT_EQ(messenger.AddLeaderCallbacks(), S_OK); }

  // Refers to the live record, which grows through the whole test. The expectations therefore list
  // every notice since the start, including after the sent messages have been cleared.
  const std::vector<vel::Notice>& Notices() { return participant->Record().notices; }
};

// Opening one window raises two events, creation and then activation, and each sends a message of
// its own. The id is given during the creation, so both messages already carry it.
TEST_F(LeaderTest, ASharedWindowIsNumberedAndSentOnCreationAndOnActivation) {
  VELFrmWindow* window = Open("Bracket");
  EXPECT_EQ(IdOf(window), 1);
  EXPECT_EQ(Lines(), Join({{kCreatedEntry},
                           SendLines(1, 0),
                           {kCreatedExit, kActivatedEntry},
                           SendLines(1, 0),
                           {kActivatedExit}}));
  // A sent message reads as version, window id and mode. Mode 0 goes with a creation or an
  // activation, 1 with a deletion and 2 with ForceSynchro.
  EXPECT_EQ(Sent(), (std::vector<Ints>{{0, 1, 0}, {0, 1, 0}}));
  // A fresh process starts in public space: no notice.
  EXPECT_TRUE(Notices().empty());
  Open("Gearbox");
  EXPECT_EQ(Sent().back(), (Ints{0, 2, 0}));
}

TEST_F(LeaderTest, APrivateWindowIsNotNumberedAndItsCreationSendsNothing) {
  VELFrmWindow* window = Open("Bracket", false);
  EXPECT_EQ(IdOf(window), -1);
  // The private choice holds for one creation: handling it records one reset and leaves the flag
  // true again, so it does not carry over to the next window.
  EXPECT_EQ(participant->Record().collaborationResets, 1);
  EXPECT_TRUE(participant->nextWindowCollaborated);
  // Creation ends without a message or an exit line; the activation says
  // that the leader is in a private space.
  EXPECT_EQ(Lines(), Join({{kCreatedEntry, kActivatedEntry}, SendLines(-1, 0), {kActivatedExit}}));
  EXPECT_EQ(Sent(), (std::vector<Ints>{{0, -1, 0}}));
  // Even as the first activation of the process, a private window is news.
  EXPECT_EQ(Notices(), std::vector<vel::Notice>{kEntering});
  // This is static state of the class, shared by every messenger in the process, which is why
  // these tests depend on starting in a fresh one.
  EXPECT_EQ(VELAfrCollabFrmWindow::LeaderInPublicSpace, 0);
}

// Notices follow changes of space, not activations. Going from one private window to another adds
// none, although each of those activations still sends a message with id -1.
TEST_F(LeaderTest, ANoticeMarksEachChangeBetweenSharedAndPrivateWindows) {
  VELFrmWindow* shared = Open("Bracket");
  VELFrmWindow* firstPrivate = Open("Gearbox", false);
  VELFrmWindow* secondPrivate = Open("Bracket", false);
  EXPECT_EQ(Notices(), std::vector<vel::Notice>{kEntering});
  Layout().SetCurrentWindow(firstPrivate);
  EXPECT_EQ(Notices(), std::vector<vel::Notice>{kEntering});
  Layout().SetCurrentWindow(shared);
  EXPECT_EQ(Notices(), (std::vector<vel::Notice>{kEntering, kBack}));
  Layout().SetCurrentWindow(secondPrivate);
  EXPECT_EQ(Notices(), (std::vector<vel::Notice>{kEntering, kBack, kEntering}));
  // Seven messages: two for opening the shared window, one for each of the two private windows,
  // whose creation is silent, and one for each of the three activations that follow.
  EXPECT_EQ(Sent(),
            (std::vector<Ints>{
                {0, 1, 0}, {0, 1, 0}, {0, -1, 0}, {0, -1, 0}, {0, -1, 0}, {0, 1, 0}, {0, -1, 0}}));
}

TEST_F(LeaderTest, WithoutAFrameTheNoticeIsSkippedAndTheActivationStillGoesOut) {
  VELFrmWindow* shared = Open("Bracket");
  VELFrmWindow* unshared = Open("Gearbox", false);
  ASSERT_EQ(Notices(), std::vector<vel::Notice>{kEntering});
  // The count is taken beforehand because the earlier sends have already applied the mode. Only an
  // unchanged count shows that the next send did not apply it.
  const int leaderModes = ModeApplied(128);
  trace.Clear();
  vel::faults::WithholdFrame(true);
  Layout().SetCurrentWindow(shared);
  EXPECT_EQ(Notices(), std::vector<vel::Notice>{kEntering});
  // The space is updated even though the notice could not be shown. If the update depended on the
  // notice, the return to the private window below would not count as a change.
  EXPECT_EQ(VELAfrCollabFrmWindow::LeaderInPublicSpace, 1);
  EXPECT_EQ(Lines(), Join({{kActivatedEntry}, SendLines(1, 0), {kActivatedExit}}));
  EXPECT_EQ(Sent().back(), (Ints{0, 1, 0}));
  // Nor could the frame be asked for the leader's mode.
  EXPECT_EQ(ModeApplied(128), leaderModes);
  // The space is followed all the same: leaving it again is news.
  vel::faults::Reset();
  Layout().SetCurrentWindow(unshared);
  // No kBack stands between the two entries: the notice skipped while the frame was withheld is
  // not made up for later.
  EXPECT_EQ(Notices(), (std::vector<vel::Notice>{kEntering, kEntering}));
}

// The deletion has to go out before the activation that closing causes, and it carries the closed
// window's own id, so the window must still answer for its id when the deletion event arrives.
TEST_F(LeaderTest, ClosingAWindowSendsItsDeletionThenTheNextActivation) {
  Open("Bracket");
  VELFrmWindow* shared = Open("Gearbox");
  VELFrmWindow* hidden = Open("Bracket", false);
  participant->Record().sent.clear();
  trace.Clear();
  Layout().CloseWindow(hidden);
  EXPECT_EQ(Lines(), Join({{kDeletedEntry},
                           SendLines(-1, 1),
                           {kDeletedExit, kActivatedEntry},
                           SendLines(2, 0),
                           {kActivatedExit}}));
  EXPECT_EQ(Sent(), (std::vector<Ints>{{0, -1, 1}, {0, 2, 0}}));
  // Window 2 is current here, so closing it sends {0, 2, 1} and then {0, 1, 0} for window 1, which
  // becomes current in its place.
  Layout().CloseWindow(shared);
  EXPECT_EQ(Sent(), (std::vector<Ints>{{0, -1, 1}, {0, 2, 0}, {0, 2, 1}, {0, 1, 0}}));
}

// A leader callback given an event without a window.
struct OddEventCase {
  // Becomes the last part of the test's name, so it must be unique within the suite.
  const char* name;
  // A pointer to member lets one test body drive all three callbacks, which share this signature.
  void (VELAfrCollabFrmWindow::*callback)(VELCallbackInfo, void*, VELNotification*,
                                          VELSubscriberData, VELCallback);
  bool withObject;  // an object that is not a frame window, else none
  TraceLines lines;
  std::vector<Ints> sent;
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. Without it a failure would print the raw bytes of the case.
void PrintTo(const OddEventCase& iCase, std::ostream* oStream) {
  *oStream << iCase.name;
}

class OddEventTest : public LeaderTest, public ::testing::WithParamInterface<OddEventCase> {};

TEST_P(OddEventTest, TracesAndSendsAsFarAsTheObjectAllows) {
  const OddEventCase& c = GetParam();
  // The frame is a live object of the wrong kind. Passed as void*, it gives the callback a
  // non-null pointer from which no window can be obtained, a different path from the null one.
  void* object = c.withObject ? static_cast<void*>(&participant->Frame()) : nullptr;
  (messenger.*c.callback)("event", object, nullptr, nullptr, 0);
  EXPECT_EQ(Lines(), c.lines);
  EXPECT_EQ(Sent(), c.sent);
}

// With a null object each callback stops right after its entry line. With an object that is no
// window, activation and deletion run to their exit line without sending, while creation sends
// whatever the id counter holds.
INSTANTIATE_TEST_SUITE_P(
    Callbacks, OddEventTest,
    ::testing::Values(OddEventCase{"activated_without_object",
                                   &VELAfrCollabFrmWindow::WindowActivatedLeaderCB,
                                   false,
                                   {kActivatedEntry},
                                   {}},
                      OddEventCase{"created_without_object",
                                   &VELAfrCollabFrmWindow::WindowCreatedLeaderCB,
                                   false,
                                   {kCreatedEntry},
                                   {}},
                      OddEventCase{"deleted_without_object",
                                   &VELAfrCollabFrmWindow::WindowDeletedLeaderCB,
                                   false,
                                   {kDeletedEntry},
                                   {}},
                      OddEventCase{"activated_not_a_window",
                                   &VELAfrCollabFrmWindow::WindowActivatedLeaderCB,
                                   true,
                                   {kActivatedEntry, kActivatedExit},
                                   {}},
                      OddEventCase{"deleted_not_a_window",
                                   &VELAfrCollabFrmWindow::WindowDeletedLeaderCB,
                                   true,
                                   {kDeletedEntry, kDeletedExit},
                                   {}},
                      // The creation still sends the id assigned last: none yet in this process.
                      OddEventCase{"created_not_a_window",
                                   &VELAfrCollabFrmWindow::WindowCreatedLeaderCB,
                                   true,
                                   Join({{kCreatedEntry}, SendLines(0, 0), {kCreatedExit}}),
                                   {{0, 0, 0}}}),
    [](const auto& iInfo) { return std::string(iInfo.param.name); });

// The private window had id -1. ForceSynchro gives it the next number, here 2 after the 1 of the
// shared window, and sends it with mode 2, so a synchronization turns an unnumbered current window
// into a numbered one.
TEST_F(LeaderTest, ForceSynchroNumbersACurrentWindowWithoutAnId) {
  Open("Bracket");
  VELFrmWindow* hidden = Open("Gearbox", false);
  participant->Record().sent.clear();
  trace.Clear();
  EXPECT_EQ(messenger.ForceSynchro(), S_OK);
  EXPECT_EQ(IdOf(hidden), 2);
  EXPECT_EQ(VELAfrCollabFrmWindow::HighestWindowId, 2);
  EXPECT_EQ(Lines(), Join({{kForceEntry}, SendLines(2, 2), {kForceExit}}));
  EXPECT_EQ(Sent(), (std::vector<Ints>{{0, 2, 2}}));
}

// An id that is already there is neither replaced nor counted: 4 goes out as it stands and
// HighestWindowId stays at 1, the number given to the first window.
TEST_F(LeaderTest, ForceSynchroSendsTheIdOfTheCurrentWindowAsItIs) {
  Open("Bracket");
  SetIdOf(Open("Gearbox", false), 4);
  participant->Record().sent.clear();
  EXPECT_EQ(messenger.ForceSynchro(), S_OK);
  EXPECT_EQ(Sent(), (std::vector<Ints>{{0, 4, 2}}));
  EXPECT_EQ(VELAfrCollabFrmWindow::HighestWindowId, 1);
}

TEST_F(LeaderTest, ForceSynchroWithoutACurrentWindowFailsAndSendsNothing) {
  // No window has been opened yet. The failure still passes through the exit line, unlike the
  // early returns of the callbacks given a null object.
  EXPECT_EQ(messenger.ForceSynchro(), E_FAIL);
  EXPECT_EQ(Lines(), (TraceLines{kForceEntry, kForceExit}));
  EXPECT_TRUE(Sent().empty());
}

TEST_F(LeaderTest, ForceSynchroFailsWhenTheCurrentWindowHasNoIdInterface) {
  // With the callbacks in place, opening the window would already have asked for its id interface,
  // and the allocation failure armed below would come too late to affect it.
  ASSERT_EQ(messenger.RemoveLeaderCallbacks(), S_OK);
  Open("Bracket");
  trace.Clear();
  // The window's id extension cannot be made.
  vel::faults::FailAllocation(1);
  EXPECT_EQ(messenger.ForceSynchro(), E_FAIL);
  EXPECT_EQ(Lines(), (TraceLines{kForceEntry, kForceExit}));
  EXPECT_TRUE(Sent().empty());
}

TEST_F(LeaderTest, WithoutALayoutTheLeaderCallbacksCannotBeManaged) {
  // The scope must be a named variable: a temporary would be destroyed at the end of this
  // statement and the participant would be current again for the calls below.
  vel::CurrentParticipantScope nobody(nullptr);
  EXPECT_EQ(messenger.AddLeaderCallbacks(), E_FAIL);
  EXPECT_EQ(messenger.RemoveLeaderCallbacks(), E_FAIL);
  EXPECT_EQ(messenger.ForceSynchro(), E_FAIL);
  // Only ForceSynchro leaves a trace here; adding and removing the callbacks fail without writing
  // a line.
  EXPECT_EQ(Lines(), (TraceLines{kForceEntry, kForceExit}));
}

TEST_F(LeaderTest, RemovedCallbacksSendNothingAndAddingAgainResumes) {
  // One registration each for creation, activation and deletion. Removal must take away all three,
  // or the messenger would go on sending for some of the events.
  EXPECT_EQ(Layout().CountCallbacks(), 3);
  ASSERT_EQ(messenger.RemoveLeaderCallbacks(), S_OK);
  EXPECT_EQ(Layout().CountCallbacks(), 0);
  Open("Bracket");
  EXPECT_TRUE(Sent().empty());
  EXPECT_TRUE(Lines().empty());
  ASSERT_EQ(messenger.AddLeaderCallbacks(), S_OK);
  Open("Gearbox");
  // The window opened while the callbacks were removed took no number, so this one gets 1 and not
  // 2.
  EXPECT_EQ(Sent(), (std::vector<Ints>{{0, 1, 0}, {0, 1, 0}}));
}

// A send that fails at one of its steps.
struct SendCase {
  const char* name;
  // Stored as a function because the table is built before any test body runs; the failure must be
  // armed inside the test, just before the send.
  std::function<void()> fault;
  HRESULT result;
  TraceLines errors;  // between the parameter lines and the exit line
  bool exits;         // the exit line is written
  // Messages recorded after the failing send alone, before the second send that each case makes.
  int sent;
  // Whether the leader's mode is applied, which is independent of the result and of whether a
  // message went out.
  bool leaderMode;
};

void PrintTo(const SendCase& iCase, std::ostream* oStream) {
  *oStream << iCase.name;
}

// Differs from E_FAIL, so the cases can tell a code passed through from one replaced: a failed
// BeginStream returns this value, while a missing streamer gives E_FAIL even when the code
// supplied is this one. The high bit makes it a failure.
constexpr HRESULT kCode = static_cast<HRESULT>(0x80001234u);

// Built on WindowFixture and not on LeaderTest: no callbacks are registered, so the only messages
// and mode changes are those of the direct calls.
class SendTest : public WindowFixture, public ::testing::WithParamInterface<SendCase> {};

TEST_P(SendTest, AppliesTheLeaderModeOncePastBeginStream) {
  const SendCase& c = GetParam();
  c.fault();
  EXPECT_EQ(messenger.SendFrmWindowMessage(3, 1), c.result);
  TraceLines lines = {vel::testing::kSendEntry, " iWinId [3]", " iMode [1]"};
  lines.insert(lines.end(), c.errors.begin(), c.errors.end());
  if (c.exits) lines.push_back(vel::testing::kSendExit);
  EXPECT_EQ(Lines(), lines);
  EXPECT_EQ(static_cast<int>(participant->Record().sent.size()), c.sent);
  // The count shows that the mode was applied exactly once, and InForce that it is still set
  // afterwards. Either check alone would miss a repeated or an undone application.
  EXPECT_EQ(ModeApplied(128), c.leaderMode ? 1 : 0);
  EXPECT_EQ(InForce(128), c.leaderMode);
  // The flag is clear again: the next send goes out.
  vel::faults::Reset();
  // The cases without an exit line return early, so this second send shows that those paths also
  // leave the messenger ready to send.
  EXPECT_EQ(messenger.SendFrmWindowMessage(3, 1), S_OK);
  EXPECT_EQ(Sent().back(), (Ints{0, 3, 1}));
}

// The three StreamInt calls write version, id and mode in that order, hence the numbers 1 to 3.
// Failing the third or EndStream leaves nothing sent, yet the result is still S_OK and the mode is
// applied; only the trace tells.
INSTANTIATE_TEST_SUITE_P(
    EveryStep, SendTest,
    ::testing::Values(SendCase{"sent", [] {}, S_OK, {}, true, 1, true},
                      SendCase{"no_streamer",
                               [] { vel::faults::WithholdStreamer(true, kCode); },
                               E_FAIL,
                               {"ERROR no VELIBBStreamer available"},
                               false,
                               0,
                               false},
                      SendCase{"begin_stream",
                               [] { vel::faults::FailStreamerCall("BeginStream", 1, kCode); },
                               kCode,
                               {"ERROR BeginStream"},
                               false,
                               0,
                               false},
                      // A failed version or id write is only traced: the message still goes out.
                      SendCase{"version",
                               [] { vel::faults::FailStreamerCall("StreamInt", 1); },
                               S_OK,
                               {"ERROR StreamInt for Version"},
                               true,
                               1,
                               true},
                      SendCase{"window_id",
                               [] { vel::faults::FailStreamerCall("StreamInt", 2); },
                               S_OK,
                               {"ERROR StreamInt for Window Id"},
                               true,
                               1,
                               true},
                      SendCase{"mode",
                               [] { vel::faults::FailStreamerCall("StreamInt", 3); },
                               S_OK,
                               {"ERROR StreamInt for Mode"},
                               true,
                               0,
                               true},
                      SendCase{"end_stream",
                               [] { vel::faults::FailStreamerCall("EndStream"); },
                               S_OK,
                               {"ERROR EndStream"},
                               true,
                               0,
                               true}),
    [](const auto& iInfo) { return std::string(iInfo.param.name); });

// Runs an action from within an event of the layout.
class Probe final : public VELEventSubscriber {
 public:
  // The source is cast to a window without a check, so a probe may only be subscribed to events
  // whose source is a window. With no action set, the event is ignored.
  void On(VELCallbackInfo, void* iFrom, VELNotification*, VELSubscriberData, VELCallback) {
    if (action) action(static_cast<VELFrmWindow*>(iFrom));
  }
  std::function<void(VELFrmWindow*)> action;
};

TEST_F(LeaderTest, TheLeaderCallbacksRefuseTheEventsOfAMessageBeingApplied) {
  VELFrmWindow* first = Open("Bracket");
  Open("Gearbox");
  participant->Record().sent.clear();
  const int leaderModes = ModeApplied(128);
  trace.Clear();
  // Applying the message activates window 1, and that raises the same layout event as an
  // activation by the leader. If the callback did not refuse it, the received change would be sent
  // out again.
  ASSERT_EQ(Receive({0, 1, 0}), S_OK);
  EXPECT_EQ(Current(), first);
  // The callback is still called, but kPending takes the place of the send lines and of its exit
  // line.
  EXPECT_EQ(Lines(), (TraceLines{vel::testing::kReceiveEntry, vel::testing::Unstreamed(1),
                                 vel::testing::kFound, vel::testing::kFoundActivating,
                                 kActivatedEntry, kPending, vel::testing::kReceiveExit}));
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(ModeApplied(128), leaderModes);
  // Once the message is applied, the leader's own activations go out again.
  Open("Bracket");
  EXPECT_FALSE(Sent().empty());
}

TEST_F(LeaderTest, AClosingAppliedFromTheLeaderIsNotSentBack) {
  Open("Bracket");
  Open("Gearbox");
  participant->Record().sent.clear();
  trace.Clear();
  // Window 2 is current when the deletion of window 1 arrives. Window 1 is activated first, then
  // closed, and window 2 becomes current again: three events, each refused by its callback.
  ASSERT_EQ(Receive({0, 1, 1}), S_OK);
  EXPECT_EQ(WindowCount(), 1);
  EXPECT_EQ(Lines(), (TraceLines{vel::testing::kReceiveEntry, vel::testing::Unstreamed(1),
                                 vel::testing::kFound, vel::testing::kFoundActivating,
                                 kActivatedEntry, kPending, kDeletedEntry, kPending,
                                 kActivatedEntry, kPending, vel::testing::kReceiveExit}));
  EXPECT_TRUE(Sent().empty());
}

TEST_F(LeaderTest, SendingAndSynchronizingAreRefusedWhileAMessageIsApplied) {
  VELFrmWindow* first = Open("Bracket");
  Open("Gearbox");
  participant->Record().sent.clear();
  // Keeps the leader's own callbacks out of the trace, so that every refusal seen below comes from
  // the calls the probe makes.
  ASSERT_EQ(messenger.RemoveLeaderCallbacks(), S_OK);
  const int leaderModes = ModeApplied(128);
  Probe probe;
  std::vector<HRESULT> results;
  // Runs inside the activation raised by the outer ReceiveMessage, the one moment when the calls
  // can meet a message still being applied.
  probe.action = [&](VELFrmWindow*) {
    results.push_back(messenger.ForceSynchro());
    results.push_back(messenger.SendFrmWindowMessage(5, 0));
    const std::string nested = vel::testing::Compose({0, 2, 0});
    results.push_back(messenger.ReceiveMessage(nested.data(), static_cast<int>(nested.size())));
  };
  AddCallback(&probe, &Layout(), VELFrmWindow::WINDOW_ACTIVATED(), &Probe::On, nullptr);
  trace.Clear();
  ASSERT_EQ(Receive({0, 1, 0}), S_OK);
  EXPECT_EQ(results, (std::vector<HRESULT>{E_FAIL, E_FAIL, E_FAIL}));
  // Each nested call writes its entry and then kPending, without an exit line; the send also
  // traces its parameters before it is refused. The single kReceiveExit at the end belongs to the
  // outer message.
  EXPECT_EQ(Lines(),
            (TraceLines{vel::testing::kReceiveEntry, vel::testing::Unstreamed(1),
                        vel::testing::kFound, vel::testing::kFoundActivating, kForceEntry, kPending,
                        vel::testing::kSendEntry, " iWinId [5]", " iMode [0]", kPending,
                        vel::testing::kReceiveEntry, kPending, vel::testing::kReceiveExit}));
  // The nested message named window 2. The current window is still the one from the outer message,
  // so the refused one had no effect.
  EXPECT_EQ(Current(), first);
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(ModeApplied(128), leaderModes);
}

// A leader may hand over the highest int as an id; counting past it would
// overflow, so the windows numbered afterwards stay unshared.
TEST_F(LeaderTest, NoWindowIsNumberedOnceTheHighestIdIsTakenOver) {
  VELFrmWindow* current = Open("Bracket");
  // Receiving an id raises HighestWindowId to it, and the smaller id received next does not lower
  // it: the counter is still at INT_MAX when the new window is created.
  ASSERT_EQ(Receive({0, INT_MAX, 0}), S_OK);
  ASSERT_EQ(Receive({0, 1, 0}), S_OK);
  ASSERT_EQ(IdOf(current), 1);
  VELFrmWindow* created = Open("Gearbox");
  EXPECT_EQ(IdOf(created), -1);
  EXPECT_EQ(VELAfrCollabFrmWindow::HighestWindowId, INT_MAX);
  participant->Record().sent.clear();
  trace.Clear();
  // There is no number left to give, so ForceSynchro fails before sending, and the window keeps -1
  // instead of wrapping to a negative id.
  EXPECT_EQ(messenger.ForceSynchro(), E_FAIL);
  EXPECT_EQ(IdOf(created), -1);
  EXPECT_EQ(Lines(), (TraceLines{kForceEntry, kForceExit}));
  EXPECT_TRUE(Sent().empty());
  // Windows that have an id still go out.
  Layout().SetCurrentWindow(current);
  EXPECT_EQ(messenger.ForceSynchro(), S_OK);
  // The activation just above has already sent {0, 1, 0}, so only the last message is the one from
  // ForceSynchro, recognizable by mode 2.
  EXPECT_EQ(Sent().back(), (Ints{0, 1, 2}));
}

}  // namespace
