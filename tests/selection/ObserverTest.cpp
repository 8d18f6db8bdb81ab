// The observer's side of the selection messenger: the exact selection-set
// calls of an apply, and every way a receive ends, with the path elements the
// read made neither leaked nor released twice.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "SelectionSupport.h"
#include "selection/VELAfrCollabSelection.h"
#include "vel/VELFrmEditor.h"
#include "vel/VELFrmLayout.h"
#include "vel/frame/ObjectModel.h"

namespace {

using vel::SelectionCall;
using vel::testing::Ids;
using vel::testing::Members;
using vel::testing::SelectionFixture;
using vel::testing::SelectionMessage;
using vel::testing::TraceLines;
using Calls = std::vector<SelectionCall>;

constexpr HRESULT kCode = static_cast<HRESULT>(0x80001234u);
constexpr const char* kEntry = "--> VELAfrCollabSelection::ReceiveMessage";
constexpr const char* kExit = "<-- VELAfrCollabSelection::ReceiveMessage";
constexpr const char* kBadMode = "ERROR UnstreamInt for Mode";
constexpr const char* kBadFirst = "ERROR UnstreamIdentifiableEntityPathList for firstPathList";
constexpr const char* kBadSecond = "ERROR UnstreamIdentifiableEntityPathList for secondPathList";

const char* kPad = "Bracket/Body/Pad";
const char* kPocket = "Bracket/Body/Pocket";
const char* kSketch = "Bracket/Sketch";
const char* kBody = "Bracket/Body";

// An observer with "Bracket" open in its current window ("Gearbox" is not
// open: its paths do not resolve here).
class ObserverTest : public SelectionFixture {
 protected:
  ObserverTest() {
    Open("Bracket");
    trace.Clear();
  }

  HRESULT Receive(const std::string& iBytes) {
    return selection.ReceiveMessage(iBytes.data(), static_cast<int>(iBytes.size()));
  }

  // Sets the members, then records the calls from there on.
  void Start(const Ids& iMembers) {
    if (!iMembers.empty()) Add(iMembers);
    participant->Record().recordSelectionCalls = true;
    trace.Clear();
  }

  VELAfrCollabSelection selection;
};

struct ApplyCase {
  const char* name;
  Ids initial;
  SelectionMessage message;
  HRESULT result;
  TraceLines lines;  // between the entry and the exit line
  Calls calls;
  Ids after;
};

void PrintTo(const ApplyCase& iCase, std::ostream* oStream) {
  *oStream << iCase.name;
}

class ApplyTest : public ObserverTest, public ::testing::WithParamInterface<ApplyCase> {};

TEST_P(ApplyTest, MakesExactlyTheseCallsWithOneFinalOne) {
  const ApplyCase& c = GetParam();
  const std::string bytes = Compose(c.message);
  Start(c.initial);
  const long objects = vel::LiveObjectCount();
  EXPECT_EQ(Receive(bytes), c.result);
  TraceLines lines{kEntry};
  lines.insert(lines.end(), c.lines.begin(), c.lines.end());
  lines.push_back(kExit);
  EXPECT_EQ(Lines(), lines);
  EXPECT_EQ(participant->Record().selection, c.calls);
  EXPECT_EQ(Members(CurrentSet()), c.after);
  // The set holds the only references left: nothing leaked, nothing lost.
  EXPECT_EQ(vel::LiveObjectCount() - objects, static_cast<long>(c.after.size() - c.initial.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ApplyTest,
    ::testing::Values(ApplyCase{"replace_by_nothing",
                                {kPad, kSketch},
                                {0, 1, {}, {}},
                                S_OK,
                                {},
                                {{"Empty", "", 1}},
                                {}},
                      ApplyCase{"replace_by_three",
                                {kPocket},
                                {0, 1, {kSketch, kPad, kBody}, {}},
                                S_OK,
                                {},
                                {{"Empty", "", 1},
                                 {"AddElement", kSketch, 0},
                                 {"AddElement", kPad, 0},
                                 {"AddElement", kBody, 1}},
                                {kSketch, kPad, kBody}},
                      ApplyCase{"remove_one",
                                {kPad, kSketch},
                                {0, 0, {kPad}, Ids{}},
                                S_OK,
                                {},
                                {{"RemoveElement", kPad, 1}},
                                {kSketch}},
                      ApplyCase{"remove_two_add_one",
                                {kPad, kPocket, kSketch},
                                {0, 0, {kPad, kSketch}, Ids{kBody}},
                                S_OK,
                                {},
                                {{"RemoveElement", kPad, 0},
                                 {"RemoveElement", kSketch, 0},
                                 {"AddElement", kBody, 1}},
                                {kPocket, kBody}},
                      ApplyCase{"add_two",
                                {kPad},
                                {0, 0, {}, Ids{kSketch, kBody}},
                                S_OK,
                                {},
                                {{"AddElement", kSketch, 0}, {"AddElement", kBody, 1}},
                                {kPad, kSketch, kBody}},
                      ApplyCase{"both_empty", {kPad}, {0, 0, {}, Ids{}}, S_OK, {}, {}, {kPad}},
                      ApplyCase{"version_1",
                                {kPad},
                                {1, 1, {kSketch}, {}},
                                S_OK,
                                {"ERROR unknown Version"},
                                {{"Empty", "", 1}, {"AddElement", kSketch, 1}},
                                {kSketch}},
                      // Out of range: traced, no second list read, the first one removed.
                      ApplyCase{"mode_2",
                                {kPad, kSketch},
                                {0, 2, {kPad}, {}},
                                S_OK,
                                {kBadMode},
                                {{"RemoveElement", kPad, 1}},
                                {kSketch}},
                      ApplyCase{"mode_negative",
                                {kPad, kSketch},
                                {0, -1, {kSketch}, {}},
                                S_OK,
                                {kBadMode},
                                {{"RemoveElement", kSketch, 1}},
                                {kPad}},
                      // A path into a document the observer has not opened is left out.
                      ApplyCase{"unresolvable_path_left_out",
                                {kPad},
                                {0, 0, {}, Ids{"Gearbox/Shaft", kSketch}},
                                S_OK,
                                {},
                                {{"AddElement", kSketch, 1}},
                                {kPad, kSketch}}),
    [](const auto& iInfo) { return std::string(iInfo.param.name); });

TEST_F(ObserverTest, UnresolvablePathsAreCounted) {
  const std::string bytes = Compose({0, 1, {"Gearbox/Shaft", "Gearbox/Housing/Cover", kPad}, {}});
  EXPECT_EQ(Receive(bytes), S_OK);
  EXPECT_EQ(participant->Record().unresolvedPaths, 2);
  EXPECT_EQ(Members(CurrentSet()), (Ids{kPad}));
}

struct FailureCase {
  const char* name;
  SelectionMessage message;
  std::function<std::string(std::string)> mangle;  // the bytes as received
  std::function<void()> fault;
  HRESULT result;
  TraceLines lines;
  Ids after;  // from the members Pad and Pocket
};

void PrintTo(const FailureCase& iCase, std::ostream* oStream) {
  *oStream << iCase.name;
}

std::string AsIs(std::string iBytes) {
  return iBytes;
}
std::function<std::string(std::string)> CutLast(std::size_t iCount) {
  return [iCount](const std::string& iBytes) { return iBytes.substr(0, iBytes.size() - iCount); };
}
void NoFault() {}

class ReceiveFailureTest : public ObserverTest,
                           public ::testing::WithParamInterface<FailureCase> {};

// Under the sanitizers a leak or a second release of a path element that the
// read made fails the test as well.
TEST_P(ReceiveFailureTest, EndsCleanlyAndTheNextMessageIsApplied) {
  const FailureCase& c = GetParam();
  const Ids initial{kPad, kPocket};
  const std::string bytes = c.mangle(Compose(c.message));
  const std::string next = Compose({0, 1, {kBody}, {}});
  Start(initial);
  const long objects = vel::LiveObjectCount();
  c.fault();
  EXPECT_EQ(Receive(bytes), c.result);
  EXPECT_EQ(Lines(), c.lines);
  EXPECT_EQ(Members(CurrentSet()), c.after);
  EXPECT_EQ(vel::LiveObjectCount() - objects, static_cast<long>(c.after.size() - initial.size()));

  vel::faults::Reset();
  EXPECT_EQ(Receive(next), S_OK);
  EXPECT_EQ(Members(CurrentSet()), (Ids{kBody}));
}

const SelectionMessage kReplace{0, 1, {kSketch, kBody}, {}};
const SelectionMessage kDelta{0, 0, {kPad}, Ids{kSketch, kBody}};

INSTANTIATE_TEST_SUITE_P(
    EveryPath, ReceiveFailureTest,
    ::testing::Values(
        FailureCase{"no_streamer",
                    kReplace,
                    AsIs,
                    [] { vel::faults::WithholdStreamer(true, kCode); },
                    kCode,
                    {kEntry, "ERROR no VELIBBStreamer available"},
                    {kPad, kPocket}},
        FailureCase{"begin_unstream",
                    kReplace,
                    AsIs,
                    [] { vel::faults::FailStreamerCall("BeginUnstream", 1, kCode); },
                    kCode,
                    {kEntry, "ERROR BeginUnstream"},
                    {kPad, kPocket}},
        FailureCase{"version_unreadable",
                    kReplace,
                    AsIs,
                    [] { vel::faults::FailStreamerCall("UnstreamInt", 1, kCode); },
                    S_OK,
                    {kEntry, "ERROR UnstreamInt for Version", "ERROR unknown Version", kExit},
                    {kSketch, kBody}},
        FailureCase{"mode_unreadable",
                    kReplace,
                    AsIs,
                    [] { vel::faults::FailStreamerCall("UnstreamInt", 2, kCode); },
                    E_FAIL,
                    {kEntry, kBadMode, kExit},
                    {kPad, kPocket}},
        FailureCase{"mode_missing",
                    kReplace,
                    [](const std::string& iBytes) { return iBytes.substr(0, 5); },
                    NoFault,
                    E_FAIL,
                    {kEntry, kBadMode, kExit},
                    {kPad, kPocket}},
        FailureCase{
            "first_list_fault",
            kReplace,
            AsIs,
            [] { vel::faults::FailStreamerCall("UnstreamIdentifiableEntityPathList", 1, kCode); },
            kCode,
            {kEntry, kBadFirst, kExit},
            {kPad, kPocket}},
        FailureCase{"first_list_truncated",
                    kReplace,
                    CutLast(3),
                    NoFault,
                    E_FAIL,
                    {kEntry, kBadFirst, kExit},
                    {kPad, kPocket}},
        // The first list's elements were made: they go with the streamer.
        FailureCase{
            "second_list_fault",
            kDelta,
            AsIs,
            [] { vel::faults::FailStreamerCall("UnstreamIdentifiableEntityPathList", 2, kCode); },
            kCode,
            {kEntry, kBadSecond, kExit},
            {kPad, kPocket}},
        FailureCase{"second_list_truncated",
                    kDelta,
                    CutLast(2),
                    NoFault,
                    E_FAIL,
                    {kEntry, kBadSecond, kExit},
                    {kPad, kPocket}},
        FailureCase{"second_list_missing",
                    {0, 0, {kPad}, {}},
                    AsIs,
                    NoFault,
                    E_FAIL,
                    {kEntry, kBadSecond, kExit},
                    {kPad, kPocket}},
        // The streamer is the first allocation, then one per path element:
        // the second element of the list cannot be made.
        FailureCase{"allocation_fails_midway",
                    kReplace,
                    AsIs,
                    [] { vel::faults::FailAllocation(3); },
                    E_OUTOFMEMORY,
                    {kEntry, kBadFirst, kExit},
                    {kPad, kPocket}},
        FailureCase{"end_unstream",
                    kDelta,
                    AsIs,
                    [] { vel::faults::FailStreamerCall("EndUnstream"); },
                    S_FALSE,
                    {kEntry, "WARNING EndUnstream HR = S_FALSE", kExit},
                    {kPocket, kSketch, kBody}},
        // A second list in a replacement is left over: applied all the same.
        FailureCase{"bytes_left_over",
                    {0, 1, {kSketch}, Ids{kBody}},
                    AsIs,
                    NoFault,
                    S_FALSE,
                    {kEntry, "WARNING EndUnstream HR = S_FALSE", kExit},
                    {kSketch}}),
    [](const auto& iInfo) { return std::string(iInfo.param.name); });

class NoEditorObserverTest : public SelectionFixture {};

TEST_F(NoEditorObserverTest, EndsWithoutAnExitLineAndAppliesNothing) {
  VELAfrCollabSelection selection;
  const std::string bytes = Compose({0, 1, {kSketch}, {}});
  participant->Record().recordSelectionCalls = true;
  trace.Clear();
  const long objects = vel::LiveObjectCount();
  EXPECT_EQ(selection.ReceiveMessage(bytes.data(), static_cast<int>(bytes.size())), E_FAIL);
  EXPECT_EQ(Lines(), (TraceLines{kEntry, "ERROR EndUnstream No CSO !"}));
  EXPECT_EQ(vel::LiveObjectCount(), objects);
  // The flag is down: once an editor is open the next message is applied.
  Open("Bracket");
  EXPECT_EQ(selection.ReceiveMessage(bytes.data(), static_cast<int>(bytes.size())), S_OK);
  EXPECT_EQ(Members(CurrentSet()), (Ids{kSketch}));
}

// Without an editor the apply is where the receive ends; what went wrong
// before it is traced first, and a body that failed never gets that far.
struct NoEditorCase {
  const char* name;
  std::function<void()> fault;
  HRESULT result;
  TraceLines lines;
};

void PrintTo(const NoEditorCase& iCase, std::ostream* oStream) {
  *oStream << iCase.name;
}

class NoEditorFaultTest : public SelectionFixture,
                          public ::testing::WithParamInterface<NoEditorCase> {};

TEST_P(NoEditorFaultTest, TracesInOrderAndLeavesTheFlagDown) {
  const NoEditorCase& c = GetParam();
  VELAfrCollabSelection selection;
  const std::string bytes = Compose({0, 1, {kSketch}, {}});
  trace.Clear();
  const long objects = vel::LiveObjectCount();
  c.fault();
  EXPECT_EQ(selection.ReceiveMessage(bytes.data(), static_cast<int>(bytes.size())), c.result);
  EXPECT_EQ(Lines(), c.lines);
  EXPECT_EQ(vel::LiveObjectCount(), objects);
  vel::faults::Reset();
  Open("Bracket");
  EXPECT_EQ(selection.ReceiveMessage(bytes.data(), static_cast<int>(bytes.size())), S_OK);
  EXPECT_EQ(Members(CurrentSet()), (Ids{kSketch}));
}

INSTANTIATE_TEST_SUITE_P(
    EveryFault, NoEditorFaultTest,
    ::testing::Values(
        NoEditorCase{"end_unstream",
                     [] { vel::faults::FailStreamerCall("EndUnstream"); },
                     E_FAIL,
                     {kEntry, "WARNING EndUnstream HR = S_FALSE", "ERROR EndUnstream No CSO !"}},
        NoEditorCase{
            "body",
            [] { vel::faults::FailStreamerCall("UnstreamIdentifiableEntityPathList", 1, kCode); },
            kCode,
            {kEntry, kBadFirst, kExit}},
        NoEditorCase{"body_and_end_unstream",
                     [] {
                       vel::faults::FailStreamerCall("UnstreamIdentifiableEntityPathList", 1,
                                                     kCode);
                       vel::faults::FailStreamerCall("EndUnstream");
                     },
                     kCode,
                     {kEntry, kBadFirst, kExit}}),
    [](const auto& iInfo) { return std::string(iInfo.param.name); });

// Hands a message to the messenger whenever the set publishes.
class Intruder final : public VELEventSubscriber {
 public:
  Intruder(VELAfrCollabSelection& iSelection, std::string iBytes)
      : _selection(iSelection), _bytes(std::move(iBytes)) {}
  void OnChange(VELCallbackInfo, void*, VELNotification*, VELSubscriberData, VELCallback) {
    results.push_back(_selection.ReceiveMessage(_bytes.data(), static_cast<int>(_bytes.size())));
  }
  std::vector<HRESULT> results;

 private:
  VELAfrCollabSelection& _selection;
  std::string _bytes;
};

TEST_F(ObserverTest, AMessageArrivingDuringAnApplyIsRefusedAndLost) {
  const std::string bytes = Compose({0, 1, {kPad}, {}});
  Intruder intruder(selection, Compose({0, 0, {}, Ids{kSketch}}));
  AddCallback(&intruder, &CurrentSet(), VELCSOChangeNotification::ClassName(), &Intruder::OnChange,
              nullptr);
  EXPECT_EQ(Receive(bytes), S_OK);
  EXPECT_EQ(intruder.results, (std::vector<HRESULT>{E_FAIL}));
  EXPECT_EQ(Lines(), (TraceLines{kEntry, kEntry, "ERROR transaction pending", kExit}));
  EXPECT_EQ(Members(CurrentSet()), (Ids{kPad}));
}

TEST_F(ObserverTest, AMessageArrivingDuringASendIsRefusedAndLost) {
  const std::string bytes = Compose({0, 1, {kPad}, {}});
  participant->SetOutbox(
      [&](std::string_view, std::string_view) { EXPECT_EQ(Receive(bytes), E_FAIL); });
  VELListPtrVELPathElement none;
  EXPECT_EQ(selection.SendSelectionMessage(1, none, none), S_OK);
  EXPECT_EQ(Lines(), (TraceLines{" --> VELAfrCollabSelection::SendSelectionMessage [1]", kEntry,
                                 "ERROR transaction pending",
                                 "<-- VELAfrCollabSelection::SendSelectionMessage"}));
  EXPECT_TRUE(Members(CurrentSet()).empty());
}

TEST_F(ObserverTest, TheChangesOfAnApplyAreNotSentBack) {
  Add({kPocket});
  participant->Record().recordSentMessages = true;
  ASSERT_EQ(selection.AddLeaderCallbacks(), S_OK);
  const std::string bytes = Compose({0, 1, {kSketch, kPad}, {}});
  trace.Clear();
  EXPECT_EQ(Receive(bytes), S_OK);
  // Empty publishes the removal, the final add the two additions.
  EXPECT_EQ(
      Lines(),
      (TraceLines{kEntry, "--> VELAfrCollabSelection::CSOChangeCB", "ERROR transaction pending",
                  "--> VELAfrCollabSelection::CSOChangeCB", "ERROR transaction pending", kExit}));
  EXPECT_TRUE(participant->Record().sent.empty());
  EXPECT_EQ(Members(CurrentSet()), (Ids{kSketch, kPad}));
  // The observer's own change afterwards does go out.
  Add({kBody});
  EXPECT_EQ(participant->Record().sent.size(), 1u);
}

// Counts the notifications of a set and what they carried.
class Counter final : public VELEventSubscriber {
 public:
  void OnChange(VELCallbackInfo, void*, VELNotification* iNotification, VELSubscriberData,
                VELCallback) {
    auto* change = static_cast<VELCSOChangeNotification*>(iNotification);
    changes.push_back({change->RemovedObjects.Size(), change->AddedObjects.Size()});
  }
  std::vector<std::pair<int, int>> changes;  // removed, added
};

TEST_F(ObserverTest, ANotificationThatCannotBeMadeLeavesItsChangesForTheNextPublish) {
  Add({kPad, kPocket});
  const std::string bytes = Compose({0, 1, {kSketch, kBody}, {}});
  Counter counter;
  AddCallback(&counter, &CurrentSet(), VELCSOChangeNotification::ClassName(), &Counter::OnChange,
              nullptr);
  // The streamer, the two path elements, then the notification of Empty.
  vel::faults::FailAllocation(4);
  EXPECT_EQ(Receive(bytes), S_OK);
  EXPECT_EQ(counter.changes, (std::vector<std::pair<int, int>>{{2, 2}}));
  EXPECT_EQ(Members(CurrentSet()), (Ids{kSketch, kBody}));
}

TEST_F(ObserverTest, AppliedElementsOutliveTheStreamerThatMadeThem) {
  Receive(Compose({0, 1, {kSketch, kPad}, {}}));
  Receive(Compose({0, 0, {kSketch}, Ids{kBody}}));
  // Every member is read after the streamers are gone; a member the set did
  // not hold a reference on would be freed memory here.
  CurrentSet().InitElementList();
  std::vector<int> sizes;
  for (VELBaseUnknown* member; (member = CurrentSet().NextElement());)
    sizes.push_back(static_cast<VELPathElement*>(member)->GetSize());
  EXPECT_EQ(sizes, (std::vector<int>{3, 2}));
}

}  // namespace
