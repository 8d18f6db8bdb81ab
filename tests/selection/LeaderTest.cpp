// The leader's side of the selection messenger: which editor's selection set
// it follows, the rule that turns a change into a replacement or a delta, and
// every way a send ends.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "SelectionSupport.h"
#include "selection/VELAfrCollabSelection.h"
#include "vel/VELFrmEditor.h"
#include "vel/VELFrmLayout.h"

namespace {

using vel::testing::Decode;
using vel::testing::Holes;
using vel::testing::Ids;
using vel::testing::SelectionFixture;
using vel::testing::SelectionMessage;
using vel::testing::TraceLines;

// A failure code that differs from E_FAIL, so a row can tell a code passed on unchanged from one
// replaced: a failed BeginStream returns this value, a missing streamer returns E_FAIL.
constexpr HRESULT kCode = static_cast<HRESULT>(0x80001234u);
constexpr const char* kChangeEntry = "--> VELAfrCollabSelection::CSOChangeCB";
constexpr const char* kChangeExit = "<-- VELAfrCollabSelection::CSOChangeCB";
// The leading space and the mode in brackets belong to the traced text. Lines are compared whole,
// so a change of spacing in the messenger's trace fails these tests.
constexpr const char* kSendReplace = " --> VELAfrCollabSelection::SendSelectionMessage [1]";
constexpr const char* kSendDelta = " --> VELAfrCollabSelection::SendSelectionMessage [0]";
constexpr const char* kSendExit = "<-- VELAfrCollabSelection::SendSelectionMessage";
constexpr const char* kForceEntry = "--> VELAfrCollabSelection::ForceSynchro";
constexpr const char* kForceExit = "<-- VELAfrCollabSelection::ForceSynchro";
constexpr const char* kEditorEntry = "--> VELAfrCollabSelection::EditorActivatedCB";
constexpr const char* kEditorExit = "<-- VELAfrCollabSelection::EditorActivatedCB";
constexpr const char* kPending = "ERROR transaction pending";

const char* kPad = "Bracket/Body/Pad";
const char* kPocket = "Bracket/Body/Pocket";
const char* kSketch = "Bracket/Sketch";
const char* kBody = "Bracket/Body";

// A leader with "Plate" and then "Bracket" open in shared windows, Bracket's
// editor current; "<object>" in a list of members stands for one object that
// is not a path element.
class LeaderTest : public SelectionFixture {
 public:
  // The messenger has no callbacks yet while the two documents open, so the sent list is still
  // empty when a test starts. Clearing the trace removes whatever opening the windows wrote.
  LeaderTest() {
    participant->Record().recordSentMessages = true;
    Open("Plate");
    Open("Bracket");
    trace.Clear();
  }
  // Gives up the reference made with the object. A set that still contains it has to rely on a
  // reference of its own.
  ~LeaderTest() override { other->Release(); }

  // Adds one member at a time so that paths and the plain object keep the given order. Only the
  // last one passes iNotify on, which makes the list a single published change; with 0 it stays
  // unpublished until a later call notifies.
  void Put(const Ids& iIds, int iNotify = 1) {
    for (std::size_t i = 0; i < iIds.size(); ++i) {
      const int notify = i + 1 == iIds.size() ? iNotify : 0;
      if (iIds[i] == "<object>")
        CurrentSet().AddElement(other, notify);
      else
        Add({iIds[i]}, notify);
    }
  }

  std::vector<vel::SentMessage>& Sent() { return participant->Record().sent; }

  VELBaseUnknown* other = new VELBaseUnknown();
  // As a member of the derived fixture it is destroyed before the base fixture's members, so the
  // participant and its layout still exist when the messenger goes.
  VELAfrCollabSelection selection;
};

// One row of the replacement-or-delta table: the members before the messenger listens, the change
// to publish, and the message expected from it.
struct ChangeCase {
  const char* name;
  Ids initial;
  std::function<void(LeaderTest&)> change;
  // The last field tells a missing second list from an empty one: {} means that no second list is
  // written, as in a replacement, while Ids{} is a list that is present with no paths in it, as in
  // a delta that only removes.
  SelectionMessage sent;
};

// GoogleTest finds this overload by argument type and prints the row's name on a failure; without
// it the parameter would appear as raw bytes.
void PrintTo(const ChangeCase& iCase, std::ostream* oStream) {
  *oStream << iCase.name;
}

class ChangeRuleTest : public LeaderTest, public ::testing::WithParamInterface<ChangeCase> {};

// Checks the message and the trace of one published change. The initial members are put in before
// AddLeaderCallbacks, so their own notification reaches nobody and the single message can only
// come from the change under test.
TEST_P(ChangeRuleTest, OneChangeSendsOneMessageOfTheRightMode) {
  const ChangeCase& c = GetParam();
  Put(c.initial);
  ASSERT_EQ(selection.AddLeaderCallbacks(), S_OK);
  trace.Clear();
  c.change(*this);
  // Has to be an assertion that stops the test, because the next lines read element 0.
  ASSERT_EQ(Sent().size(), 1u);
  EXPECT_EQ(Sent()[0].messenger, "VELAfrCollabSelection");
  EXPECT_EQ(Decode(Sent()[0].bytes), c.sent);
  // The send lines lie between the entry and exit lines of the change callback: the message goes
  // out synchronously, before the call that published the change returns.
  EXPECT_EQ(Lines(), (TraceLines{kChangeEntry, c.sent.mode == 1 ? kSendReplace : kSendDelta,
                                 kSendExit, kChangeExit}));
}

// The rows fit one rule: a change is sent as a replacement when the number of added objects equals
// the new size of the set and that size is at most 50, and as a delta otherwise. Emptying gives 0
// added and size 0, so a replacement; adding Body to three members gives 1 added and size 4, so a
// delta; removing one of two gives 0 added and size 1, so a delta.
INSTANTIATE_TEST_SUITE_P(
    EveryMode, ChangeRuleTest,
    ::testing::Values(ChangeCase{"emptied",
                                 {kPad, kSketch},
                                 [](LeaderTest& leader) { leader.CurrentSet().Empty(1); },
                                 {0, 1, {}, {}}},
                      ChangeCase{"replaced_by_three",
                                 {kPocket},
                                 [](LeaderTest& leader) {
                                   // Empty(0) publishes nothing by itself. The last Add then
                                   // reports one removed and three added, with size 3, so the
                                   // message is a replacement and the removal of Pocket need not
                                   // be written.
                                   leader.CurrentSet().Empty(0);
                                   leader.Add({kSketch, kPad, kBody});
                                 },
                                 {0, 1, {kSketch, kPad, kBody}, {}}},
                      ChangeCase{"one_added_to_three",
                                 {kPad, kPocket, kSketch},
                                 [](LeaderTest& leader) { leader.Add({kBody}); },
                                 {0, 0, {}, Ids{kBody}}},
                      ChangeCase{"one_removed",
                                 {kPad, kSketch},
                                 [](LeaderTest& leader) { leader.Remove({kPad}); },
                                 {0, 0, {kPad}, Ids{}}},
                      ChangeCase{"replaced_by_fifty",
                                 {kPad},
                                 [](LeaderTest& leader) {
                                   leader.CurrentSet().Empty(0);
                                   // Fifty added and size 50: the largest set that still goes out
                                   // as a replacement.
                                   leader.Add(Holes(1, 50));
                                 },
                                 {0, 1, Holes(1, 50), {}}},
                      ChangeCase{"replaced_by_fifty_one",
                                 {kPad},
                                 [](LeaderTest& leader) {
                                   leader.CurrentSet().Empty(0);
                                   // Fifty-one added and size 51 also match each other, but the
                                   // size is over the limit. The change becomes a delta, so the
                                   // removal of Pad must now travel in the first list, or an
                                   // observer would keep it.
                                   leader.Add(Holes(1, 51));
                                 },
                                 {0, 0, {kPad}, Holes(1, 51)}},
                      ChangeCase{"fifty_one_after_one_more",
                                 Holes(1, 50),
                                 [](LeaderTest& leader) { leader.Add(Holes(51, 1)); },
                                 {0, 0, {}, Holes(51, 1)}},
                      // The object that is not a path counts in the size (2) but in no list.
                      ChangeCase{"path_added_beside_an_object",
                                 {"<object>"},
                                 [](LeaderTest& leader) { leader.Add({kPad}); },
                                 {0, 0, {}, Ids{kPad}}},
                      ChangeCase{"object_removed",
                                 {"<object>", kPad},
                                 [](LeaderTest& leader) {
                                   // The set goes from two members to one with nothing added,
                                   // which makes a delta. The removed object is no path, so both
                                   // lists are empty, yet a message is still sent.
                                   leader.CurrentSet().RemoveElement(leader.other, 1);
                                 },
                                 {0, 0, {}, Ids{}}},
                      ChangeCase{"replaced_by_an_object_and_two_paths",
                                 {},
                                 [](LeaderTest& leader) {
                                   // Three objects are added and the size is 3, so this is a
                                   // replacement although its list has just two paths. The object
                                   // counts on both sides of the comparison and is dropped when
                                   // the list is built.
                                   leader.Put({kPad, "<object>", kSketch});
                                 },
                                 {0, 1, {kPad, kSketch}, {}}}),
    [](const auto& iInfo) { return std::string(iInfo.param.name); });

// The outbox runs in the middle of a send, so the change and the forced synchronization made there
// meet the messenger while its transaction flag is up. Both must be turned away without disturbing
// the send under way.
TEST_F(LeaderTest, ChangesPublishedWhileASendIsUnderWayAreRefused) {
  ASSERT_EQ(selection.AddLeaderCallbacks(), S_OK);
  HRESULT forced = S_OK;
  bool once = true;
  participant->SetOutbox([&](std::string_view, std::string_view) {
    // std::exchange returns true for the first message and false from then on. Without this the
    // message sent for Body at the end of the test would run the nested change and synchronization
    // again.
    if (!std::exchange(once, false)) return;
    Add({kSketch});
    forced = selection.ForceSynchro();
  });
  Add({kPad});
  EXPECT_EQ(forced, E_FAIL);
  // A refused call writes its entry line and the pending error but no exit line, which is how it
  // can be told from a completed one in the trace.
  EXPECT_EQ(Lines(), (TraceLines{kChangeEntry, kSendReplace, kChangeEntry, kPending, kForceEntry,
                                 kPending, kSendExit, kChangeExit}));
  ASSERT_EQ(Sent().size(), 1u);
  // Sketch was added before the send finished but is not in the message: the list had been settled
  // before the outbox was called.
  EXPECT_EQ(Decode(Sent()[0].bytes), (SelectionMessage{0, 1, {kPad}, {}}));
  // The flag is down again: the next change goes out.
  Add({kBody});
  ASSERT_EQ(Sent().size(), 2u);
  // The set now holds Pad, Sketch and Body with one added, hence a delta. It names Body alone: a
  // refused change is not queued for the next message.
  EXPECT_EQ(Decode(Sent()[1].bytes), (SelectionMessage{0, 0, {}, Ids{kBody}}));
}

// A forced synchronization does not apply the size comparison of a change: it sends the whole set
// in mode 1. The plain object between the two paths is skipped and the order of the paths is kept.
TEST_F(LeaderTest, ForceSynchroSendsEveryPathOfTheTrackedSetInItsOrder) {
  Put({kSketch, "<object>", kPad});
  ASSERT_EQ(selection.AddLeaderCallbacks(), S_OK);
  trace.Clear();
  EXPECT_EQ(selection.ForceSynchro(), S_OK);
  EXPECT_EQ(Lines(), (TraceLines{kForceEntry, kSendReplace, kSendExit, kForceExit}));
  ASSERT_EQ(Sent().size(), 1u);
  EXPECT_EQ(Decode(Sent()[0].bytes), (SelectionMessage{0, 1, {kSketch, kPad}, {}}));
}

// The current editor does have a selection, but the messenger follows a set only once it tracks
// one. Without AddLeaderCallbacks the call fails before it reaches the send, so no send line is
// traced.
TEST_F(LeaderTest, ForceSynchroWithoutATrackedSetSendsNothing) {
  Put({kPad});
  EXPECT_EQ(selection.ForceSynchro(), E_FAIL);
  EXPECT_EQ(Lines(), (TraceLines{kForceEntry, kForceExit}));
  EXPECT_TRUE(Sent().empty());
}

// One row of the table of send endings: the fault to arm, the mode to send, and the result, trace
// and delivery expected. The result and the delivery are separate fields because S_OK can come
// with no message sent.
struct SendCase {
  const char* name;
  std::function<void()> fault;
  int mode;
  HRESULT result;
  TraceLines lines;
  bool sent;
};

void PrintTo(const SendCase& iCase, std::ostream* oStream) {
  *oStream << iCase.name;
}

class SendTest : public LeaderTest, public ::testing::WithParamInterface<SendCase> {};

// Calls the send directly with hand-made lists, so no editor callback takes part. The two local
// references keep the paths alive through both sends and are released at the end.
TEST_P(SendTest, EveryWayASendEnds) {
  const SendCase& c = GetParam();
  VELListPtrVELPathElement first;
  VELListPtrVELPathElement second;
  VELPathElement* pad = NewPath(kPad);
  VELPathElement* sketch = NewPath(kSketch);
  first.Append(pad);
  second.Append(sketch);
  // Armed after the paths exist, so that the fault falls on the send and not on the preparation.
  c.fault();
  EXPECT_EQ(selection.SendSelectionMessage(c.mode, first, second), c.result);
  EXPECT_EQ(Lines(), c.lines);
  EXPECT_EQ(Sent().size(), c.sent ? 1u : 0u);
  if (c.sent) {
    // In mode 0 both lists are expected. In another mode just the first one is, and the mode
    // arrives as given: 7 is sent as 7 and not turned into 1.
    const SelectionMessage expected = c.mode == 0 ? SelectionMessage{0, 0, {kPad}, Ids{kSketch}}
                                                  : SelectionMessage{0, c.mode, {kPad}, {}};
    EXPECT_EQ(Decode(Sent()[0].bytes), expected);
  }
  // Whatever happened, the flag is down and the next send goes out.
  vel::faults::Reset();
  // The same lists are sent again without a fault. A row that sent a message the first time now
  // has two in the record, a row that did not has one.
  EXPECT_EQ(selection.SendSelectionMessage(c.mode, first, second), S_OK);
  EXPECT_EQ(Sent().size(), c.sent ? 2u : 1u);
  pad->Release();
  sketch->Release();
}

// The endings fall into two groups. If there is no streamer or BeginStream fails, the send returns
// a failure and traces no exit line. Once the stream has begun, a failure in the mode, a list or
// EndStream is traced and drops the message, but the exit line is written and the result is S_OK.
// The second StreamInt call is the one for the mode.
INSTANTIATE_TEST_SUITE_P(
    EveryPath, SendTest,
    ::testing::Values(
        SendCase{"delta", [] {}, 0, S_OK, {kSendDelta, kSendExit}, true},
        SendCase{"replace", [] {}, 1, S_OK, {kSendReplace, kSendExit}, true},
        // Any mode but 0 writes one list.
        SendCase{"other_mode",
                 [] {},
                 7,
                 S_OK,
                 {" --> VELAfrCollabSelection::SendSelectionMessage [7]", kSendExit},
                 true},
        SendCase{"no_streamer",
                 [] { vel::faults::WithholdStreamer(true, kCode); },
                 0,
                 E_FAIL,
                 {kSendDelta, "ERROR no VELIBBStreamer available"},
                 false},
        SendCase{"begin_stream",
                 [] { vel::faults::FailStreamerCall("BeginStream", 1, kCode); },
                 0,
                 kCode,
                 {kSendDelta, "ERROR BeginStream"},
                 false},
        SendCase{"mode",
                 [] { vel::faults::FailStreamerCall("StreamInt", 2); },
                 0,
                 S_OK,
                 {kSendDelta, "ERROR StreamInt for Mode", kSendExit},
                 false},
        SendCase{"first_list",
                 [] { vel::faults::FailStreamerCall("StreamIdentifiableEntityPathList", 1); },
                 0,
                 S_OK,
                 {kSendDelta, "ERROR StreamIdentifiableEntityPathList for iFirstEntityPathList",
                  kSendExit},
                 false},
        SendCase{"second_list",
                 [] { vel::faults::FailStreamerCall("StreamIdentifiableEntityPathList", 2); },
                 0,
                 S_OK,
                 {kSendDelta, "ERROR StreamIdentifiableEntityPathList for iSecondEntityPathList",
                  kSendExit},
                 false},
        SendCase{"end_stream",
                 [] { vel::faults::FailStreamerCall("EndStream"); },
                 1,
                 S_OK,
                 {kSendReplace, "ERROR EndStream", kSendExit},
                 false}),
    [](const auto& iInfo) { return std::string(iInfo.param.name); });

TEST_F(LeaderTest, ForceSynchroWhoseEndStreamGivesNoBufferSendsNothingAndSucceeds) {
  Put({kPad});
  ASSERT_EQ(selection.AddLeaderCallbacks(), S_OK);
  trace.Clear();
  // Both the set and its path list are in order here; the failure comes only when the finished
  // buffer is asked for. ForceSynchro hands on the result of its send, which is S_OK for this
  // ending.
  vel::faults::FailStreamerCall("EndStream");
  EXPECT_EQ(selection.ForceSynchro(), S_OK);
  EXPECT_EQ(Lines(),
            (TraceLines{kForceEntry, kSendReplace, "ERROR EndStream", kSendExit, kForceExit}));
  EXPECT_TRUE(Sent().empty());
}

TEST_F(LeaderTest, ActivatingAnotherEditorMovesTheSubscriptionAndSendsNothing) {
  // Kept as a pointer because CurrentSet() answers for the current editor, which is a different
  // one after Gearbox opens.
  VELCSO* bracket = &CurrentSet();
  ASSERT_EQ(selection.AddLeaderCallbacks(), S_OK);
  EXPECT_EQ(bracket->CountCallbacks(), 1);
  trace.Clear();
  Open("Gearbox");
  VELCSO* gearbox = &CurrentSet();
  EXPECT_EQ(Lines(), (TraceLines{kEditorEntry, kEditorExit}));
  EXPECT_EQ(selection.TrackedCSO(), gearbox);
  // The old set must lose its callback as the new one gains it; otherwise a change in the Bracket
  // window would still be sent while the messenger follows Gearbox.
  EXPECT_EQ(bracket->CountCallbacks(), 0);
  EXPECT_EQ(gearbox->CountCallbacks(), 1);
  EXPECT_TRUE(Sent().empty());
  Add({"Gearbox/Shaft"});
  ASSERT_EQ(Sent().size(), 1u);
  // The Gearbox set was empty, so one added and size 1 make the first selection there a
  // replacement.
  EXPECT_EQ(Decode(Sent()[0].bytes), (SelectionMessage{0, 1, {"Gearbox/Shaft"}, {}}));
}

// RemoveLeaderCallbacks ends the subscription to the set but not the one to editor events. That is
// why the second call fails for want of a tracked set, and why opening a document still starts
// tracking again.
TEST_F(LeaderTest, AfterRemoveLeaderCallbacksTheNextEditorActivationTracksAgain) {
  VELCSO* bracket = &CurrentSet();
  ASSERT_EQ(selection.AddLeaderCallbacks(), S_OK);
  EXPECT_EQ(selection.RemoveLeaderCallbacks(), S_OK);
  EXPECT_EQ(selection.TrackedCSO(), nullptr);
  EXPECT_EQ(bracket->CountCallbacks(), 0);
  Add({kPad});
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(selection.RemoveLeaderCallbacks(), E_FAIL);  // nothing tracked any more
  trace.Clear();
  Open("Gearbox");
  EXPECT_EQ(Lines(), (TraceLines{kEditorEntry, kEditorExit}));
  EXPECT_EQ(selection.TrackedCSO(), &CurrentSet());
  Add({"Gearbox/Shaft"});
  EXPECT_EQ(Sent().size(), 1u);
}

TEST_F(LeaderTest, ClosingEditorsMovesToTheNextOneAndForgetsTheLast) {
  VELFrmWindow* bracket = participant->Layout().GetCurrentWindow();
  // A third window beside Plate and Bracket. It is opened before the callbacks are added, so
  // Gearbox's set is the one tracked first.
  VELFrmWindow* gearbox = Open("Gearbox");
  ASSERT_EQ(selection.AddLeaderCallbacks(), S_OK);
  trace.Clear();
  // The last window left (Bracket's) becomes current: activation, then the close.
  participant->Layout().CloseWindow(gearbox);
  // Closing one window gives two entry and exit pairs, since the activation of the next editor and
  // the close both reach the same callback. The count below shows that handling both leaves one
  // subscription, not two.
  EXPECT_EQ(Lines(), (TraceLines{kEditorEntry, kEditorExit, kEditorEntry, kEditorExit}));
  EXPECT_EQ(selection.TrackedCSO(), &CurrentSet());
  EXPECT_EQ(CurrentSet().CountCallbacks(), 1);
  // This leaves the Plate window from the constructor, so the messenger moves on once more.
  participant->Layout().CloseWindow(bracket);
  EXPECT_EQ(selection.TrackedCSO(), &CurrentSet());
  participant->Layout().CloseWindow(participant->Layout().GetCurrentWindow());
  // With the last window gone the pointer must be cleared, because the set it referred to went
  // with its editor. ForceSynchro then fails as it does when nothing was ever tracked.
  EXPECT_EQ(selection.TrackedCSO(), nullptr);
  EXPECT_EQ(selection.ForceSynchro(), E_FAIL);
  EXPECT_TRUE(Sent().empty());
}

// Moves on to another window when a given one is activated.
class Redirect final : public VELEventSubscriber {
 public:
  Redirect(VELFrmWindow* iFrom, VELFrmWindow* iTo) : _from(iFrom), _to(iTo) {}
  void OnActivated(VELCallbackInfo, void* iWindow, VELNotification*, VELSubscriberData,
                   VELCallback) {
    // The nested switch raises an activation for _to, which is not _from, so the redirection ends
    // after one step.
    if (iWindow == _from) VELFrmLayout::GetCurrentLayout()->SetCurrentWindow(_to);
  }

 private:
  VELFrmWindow* _from;
  VELFrmWindow* _to;
};

TEST_F(LeaderTest, FollowsTheEditorWhenAWindowActivationMovesOnToAnotherWindow) {
  VELFrmWindow* first = Open("Gearbox");
  // A second window on the same document, so a messenger that followed documents instead of
  // editors would not be caught by the name alone.
  VELFrmWindow* second = Open("Gearbox");
  VELFrmWindow* bracket = participant->Layout().FindWindow("Bracket");
  participant->Layout().SetCurrentWindow(bracket);
  ASSERT_EQ(selection.AddLeaderCallbacks(), S_OK);
  // Hooked up after the messenger and after Bracket was made current, so it acts only on the
  // switch under test.
  Redirect redirect(first, second);
  AddCallback(&redirect, &participant->Layout(), VELFrmWindow::WINDOW_ACTIVATED(),
              &Redirect::OnActivated, nullptr);
  trace.Clear();
  participant->Layout().SetCurrentWindow(first);
  EXPECT_EQ(participant->Layout().GetCurrentWindow(), second);
  // Two windows are activated but the messenger is called once. What counts is that it ends on the
  // set of the second window, the one that is current when everything has settled.
  EXPECT_EQ(Lines(), (TraceLines{kEditorEntry, kEditorExit}));
  EXPECT_EQ(selection.TrackedCSO(), second->GetEditor().GetCSO());
  Add({"Gearbox/Shaft"});
  EXPECT_EQ(Sent().size(), 1u);
}

// Opens no document, so the participant has a layout but no current editor when the test begins.
class NoEditorTest : public SelectionFixture {
 protected:
  VELAfrCollabSelection selection;
};

// Adding the callbacks is all or nothing. With no editor it fails before subscribing to the
// layout, so a later activation does not start the messenger by itself and the caller has to add
// the callbacks again.
TEST_F(NoEditorTest, AddLeaderCallbacksWithNoEditorSubscribesNothing) {
  trace.Clear();
  EXPECT_EQ(selection.AddLeaderCallbacks(), E_FAIL);
  EXPECT_TRUE(Lines().empty());
  EXPECT_EQ(participant->Layout().GetCallbackManager()->CountCallbacks(), 0);
  EXPECT_EQ(selection.TrackedCSO(), nullptr);
  // Not even the editor events: opening a document leaves the messenger idle.
  Open("Bracket");
  EXPECT_TRUE(Lines().empty());
  EXPECT_EQ(CurrentSet().CountCallbacks(), 0);
  EXPECT_EQ(selection.ForceSynchro(), E_FAIL);
  EXPECT_EQ(selection.RemoveLeaderCallbacks(), E_FAIL);
}

// The switch is read once per process: the switched-off messenger lives in a
// child process of its own.
class SwitchedOffTest : public NoEditorTest {
 protected:
  // In the child: every operation refuses, traces why, and changes nothing.
  bool RefusesEverything() {
    // Set before the messenger's first operation in the child, because a later change of the level
    // would not be seen.
    vel::SetProjectActivationLevel(0);
    Open("Bracket");
    participant->Record().recordSentMessages = true;
    participant->Record().recordSelectionCalls = true;
    const std::string message = Compose({0, 1, {kPad}, {}});
    trace.Clear();
    VELListPtrVELPathElement none;
    bool refused = selection.AddLeaderCallbacks() == E_FAIL;
    // The call stands on the left of && so that it runs even when an earlier one did not refuse.
    // The other way round it would be skipped and its trace lines would be missing too.
    refused = selection.RemoveLeaderCallbacks() == E_FAIL && refused;
    refused = selection.SendSelectionMessage(1, none, none) == E_FAIL && refused;
    refused =
        selection.ReceiveMessage(message.data(), static_cast<int>(message.size())) == E_FAIL &&
        refused;
    // A set tracked all the same: ForceSynchro is refused by its send.
    selection.TrackCurrentCSO();
    refused = selection.ForceSynchro() == E_FAIL && refused;
    // Adding and removing callbacks trace the reason alone, while send and receive trace their
    // entry line first. ForceSynchro gets as far as its send, so the send's two lines appear
    // between its own entry and exit.
    const TraceLines expected = {"Dravik variable not active",
                                 "Dravik variable not active",
                                 kSendReplace,
                                 "Dravik variable not active",
                                 "--> VELAfrCollabSelection::ReceiveMessage",
                                 "Dravik variable not active",
                                 kForceEntry,
                                 kSendReplace,
                                 "Dravik variable not active",
                                 kForceExit};
    const bool untouched = participant->Record().sent.empty() &&
                           participant->Record().selection.empty() &&
                           participant->Layout().GetCallbackManager()->CountCallbacks() == 0;
    // Assertions made in the child would not be counted by the parent, so the lines go to stderr,
    // where a failed exit check can show them.
    for (const std::string& line : Lines()) std::fprintf(stderr, "traced: %s\n", line.c_str());
    return refused && untouched && Lines() == expected;
  }
};

TEST_F(SwitchedOffTest, EveryOperationRefusesAndChangesNothing) {
  // The exit status is the only verdict the child hands back: 0 when all the operations refused,
  // traced the expected lines and left no effect, 1 otherwise.
  EXPECT_EXIT(std::exit(RefusesEverything() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

}  // namespace
