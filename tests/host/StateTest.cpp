// The state of the participants: the fields that an expect names, whether the
// observers are in step (every observer that takes part counted between
// processes), who takes part, and the JSON form.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "State.h"
#include "support/FrameFixture.h"

namespace coreview {
namespace {

// Parameterized cases are named after their "name".
constexpr auto kCaseName = [](const auto& iInfo) { return std::string(iInfo.param.name); };

ParticipantState Leader() {
  ParticipantState state;
  state.name = "leader";
  state.role = "leader";
  state.windows = {{"Bracket", "Bracket", 1, false}, {"Sheet", "BracketDrawing", -1, true}};
  state.currentWindow = "Bracket";
  state.selection = {"Bracket/Body/Pad.1", "Bracket/Body/Hole.4"};
  state.uiActive = "Bracket/Body/Pad.1";
  state.workbench = "Part Design";
  state.notices = {
      {"AfrCollabLeaderFeedback", "private space", "Information : Entering private space"}};
  state.modesInForce = {128};
  state.sent = 7;
  return state;
}

ParticipantState Observer(const std::string& iName) {
  ParticipantState state = Leader();
  state.name = iName;
  state.role = "observer";
  state.windows = {{"Bracket", "Bracket", 1, false}};
  state.notices = {};
  state.modesInForce = {256};
  state.sent = 0;
  state.received = 7;
  state.counters.forged = 3;  // read back too
  return state;
}

struct FieldCase {
  const char* name;
  std::string field;
  std::optional<Value> value;
};
void PrintTo(const FieldCase& iCase, std::ostream* oOut) {
  *oOut << iCase.name;
}

class FieldValueTest : public ::testing::TestWithParam<FieldCase> {};

TEST_P(FieldValueTest, ReadsTheFieldInTheTextFormOfExpect) {
  ASSERT_EQ(CheckField(GetParam().field), vel::Status());
  EXPECT_EQ(FieldValue(Leader(), GetParam().field), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, FieldValueTest,
    ::testing::Values(
        FieldCase{"text", "workbench", Value{false, "Part Design", {}}},
        FieldCase{"emptyText", "workshop", Value{false, "", {}}},
        FieldCase{"number", "activateCommands", Value{false, "0", {}}},
        FieldCase{"listOfTexts", "selection",
                  Value{true, "", {"Bracket/Body/Pad.1", "Bracket/Body/Hole.4"}}},
        FieldCase{"listOfNumbers", "modesInForce", Value{true, "", {"128"}}},
        FieldCase{"listOfObjectsShowsTheirFirstMember", "windows",
                  Value{true, "", {"Bracket", "Sheet"}}},
        FieldCase{"memberOfEveryElement", "windows.id", Value{true, "", {"1", "-1"}}},
        FieldCase{"flags", "windows.private", Value{true, "", {"false", "true"}}},
        FieldCase{"positionFromOne", "windows.2.document", Value{false, "BracketDrawing", {}}},
        FieldCase{"positionInTexts", "selection.2", Value{false, "Bracket/Body/Hole.4", {}}},
        FieldCase{"count", "windows.count", Value{false, "2", {}}},
        FieldCase{"countOfAProjection", "notices.title.count", Value{false, "1", {}}},
        FieldCase{"groupMember", "messages.sent", Value{false, "7", {}}},
        FieldCase{"positionOutOfRange", "windows.3.id", std::nullopt},
        FieldCase{"objectElementShowsItsFirstMember", "notices.1",
                  Value{false, "AfrCollabLeaderFeedback", {}}}),
    kCaseName);

TEST(FieldValueTest, ANullCurrentWindowReadsAsNull) {
  ParticipantState state = Leader();
  state.currentWindow.reset();
  EXPECT_EQ(FieldValue(state, "currentWindow"), (Value{false, "null", {}}));
}

TEST(FieldValueTest, AnEmptyListStillRefusesUnknownMembersAtParseTime) {
  EXPECT_EQ(CheckField("notices.colour"), vel::Status::BadInput("unknown field 'notices.colour'"));
  EXPECT_EQ(CheckField("selection.name"), vel::Status::BadInput("unknown field 'selection.name'"));
  EXPECT_EQ(CheckField("role.count"), vel::Status::BadInput("unknown field 'role.count'"));
}

class InStepTest : public ::testing::Test {
 protected:
  InStepTest() { state.participants = {Leader(), Observer("observer1"), Observer("observer2")}; }
  ReviewState state;
  std::optional<SharedWindow> shared =
      SharedWindow{"Bracket", "Bracket", Leader().selection, Leader().uiActive, Leader().workbench};
};

TEST_F(InStepTest, ObserversShowingWhatTheLeaderShowsAreInStep) {
  ComputeInStep(state, shared);
  EXPECT_TRUE(state.inStep);
  EXPECT_TRUE(state.differences.empty());
}

TEST_F(InStepTest, EachDifferenceIsTold) {
  state.participants[1].selection = {"Bracket/Body/Pad.1"};
  state.participants[2].uiActive = "";
  state.participants[2].workbench = "Drafting";
  state.participants[2].windows = {{"Gear", "Gearbox", 2, false}};
  state.participants[2].currentWindow = "Gear";
  ComputeInStep(state, shared);
  EXPECT_FALSE(state.inStep);
  EXPECT_EQ(state.differences, (std::vector<std::string>{
                                   "observer1 selection [Bracket/Body/Pad.1], the leader's "
                                   "[Bracket/Body/Pad.1,Bracket/Body/Hole.4]",
                                   "observer2 shows Gearbox, the leader's Bracket",
                                   "observer2 UI-active \"\", the leader's Bracket/Body/Pad.1",
                                   "observer2 workbench Drafting, the leader's \"Part Design\""}));
}

TEST_F(InStepTest, WindowsDoNotCountBeforeTheLeaderHasSharedOne) {
  state.participants[1].currentWindow.reset();
  ComputeInStep(state, std::nullopt);
  EXPECT_TRUE(state.inStep);
  ComputeInStep(state, shared);
  EXPECT_EQ(state.differences,
            (std::vector<std::string>{"observer1 shows no document, the leader's Bracket"}));
}

TEST_F(InStepTest, InAPrivateWindowTheLeaderIsComparedByWhatItLeftShared) {
  ParticipantState& leader = state.participants[0];
  leader.currentWindow = "Sheet";
  leader.selection = {"BracketDrawing/Sheet.1"};
  leader.uiActive = "";
  leader.workbench = "Drafting";
  ComputeInStep(state, shared);
  EXPECT_TRUE(state.inStep);
  // Without a shared window there is only what the leader shows now.
  ComputeInStep(state, std::nullopt);
  EXPECT_FALSE(state.inStep);
}

TEST_F(InStepTest, TheSharedWindowIsTheLastCurrentOneWithAnIdAndGoesWithIt) {
  std::optional<SharedWindow> tracked;
  TrackSharedWindow(state, tracked);
  ASSERT_TRUE(tracked);
  EXPECT_EQ(tracked->name, "Bracket");
  EXPECT_EQ(tracked->selection, Leader().selection);
  // In a private window the leader still shows Bracket to the observers.
  ParticipantState& leader = state.participants[0];
  leader.currentWindow = "Sheet";
  leader.selection = {"BracketDrawing/Sheet.1"};
  TrackSharedWindow(state, tracked);
  ASSERT_TRUE(tracked);
  EXPECT_EQ(tracked->name, "Bracket");
  EXPECT_EQ(tracked->selection, Leader().selection);
  // A private window on the shared document has the same editor, but what
  // the leader selects there is not shared either.
  leader.windows.push_back({"Bracket#2", "Bracket", -1, true});
  leader.currentWindow = "Bracket#2";
  leader.selection = {"Bracket/Body"};
  leader.workbench = "Drafting";
  TrackSharedWindow(state, tracked);
  EXPECT_EQ(tracked->name, "Bracket");
  EXPECT_EQ(tracked->selection, Leader().selection);
  EXPECT_EQ(tracked->workbench, Leader().workbench);
  // Closed: nothing left to show.
  state.participants[0].windows.erase(state.participants[0].windows.begin());
  TrackSharedWindow(state, tracked);
  EXPECT_FALSE(tracked);
}

TEST(JsonTest, KeepsTheMembersInTheirOrderAndReadsBackTheSameState) {
  ReviewState state;
  state.inStep = false;
  state.participants = {Leader(), Observer("observer1")};
  const nlohmann::ordered_json json = ToJson(state);
  std::vector<std::string> keys;
  for (const auto& [key, value] : json["participants"][0].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "role", "windows", "currentWindow", "selection",
                                            "uiActive", "workbench", "workshop", "activateCommands",
                                            "notices", "modesInForce", "messages", "view"}));
  EXPECT_EQ(json["participants"][0]["windows"][1].dump(),
            R"({"name":"Sheet","document":"BracketDrawing","id":-1,"private":true})");
  EXPECT_EQ(json["participants"][1]["messages"].dump(),
            R"({"sent":0,"received":7,"dropped":{"malformed":0,"foreign":0,"forged":3,"stale":0,)"
            R"("gaps":0,"brokenParts":0,"overLimit":0,"overflow":0}})");
  const ReviewState back = ReviewFromJson(nlohmann::json::parse(json.dump()));
  EXPECT_FALSE(back.inStep);
  EXPECT_EQ(back.participants, state.participants);
}

// Between processes the verdict counts who takes part, not only the states
// that are in.
PresenceEntry Entry(const std::string& iName, const std::string& iConnection,
                    bool iCatchingUp = false) {
  return {iName, iName == "leader" ? "leader" : "observer", iConnection, {}, {}, iCatchingUp};
}

struct PresenceCase {
  const char* name;
  std::vector<PresenceEntry> entries;       // after the leader's
  std::vector<std::string> states;          // observers whose state is in, in step
  std::vector<std::string> differences;     // the verdict's
  std::vector<std::optional<bool>> inStep;  // each entry's
};
void PrintTo(const PresenceCase& iCase, std::ostream* oOut) {
  *oOut << iCase.name;
}

class PresenceVerdictTest : public ::testing::TestWithParam<PresenceCase> {};

TEST_P(PresenceVerdictTest, CountsEveryObserverThatTakesPart) {
  ReviewState state;
  state.participants = {Leader()};
  for (const std::string& name : GetParam().states) state.participants.push_back(Observer(name));
  PresenceState presence;
  presence.participants = {Entry("leader", "this process")};
  for (const PresenceEntry& entry : GetParam().entries) presence.participants.push_back(entry);
  state.presence = presence;
  ComputeInStep(state, std::nullopt);
  EXPECT_EQ(state.differences, GetParam().differences);
  EXPECT_EQ(state.inStep, GetParam().differences.empty());
  std::vector<std::optional<bool>> inStep;
  for (std::size_t i = 1; i < state.presence->participants.size(); ++i)
    inStep.push_back(state.presence->participants[i].inStep);
  EXPECT_EQ(inStep, GetParam().inStep);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PresenceVerdictTest,
    ::testing::Values(
        PresenceCase{"every_one_in", {Entry("observer1", "connected")}, {"observer1"}, {}, {true}},
        PresenceCase{"one_catching_up",
                     {Entry("observer1", "connected"), Entry("observer2", "connected", true)},
                     {"observer1", "observer2"},
                     {"observer2 is catching up"},
                     {true, false}},
        PresenceCase{"one_whose_state_is_not_in_yet",
                     {Entry("observer1", "connected"), Entry("observer2", "away")},
                     {"observer1"},
                     {"observer2 is catching up"},
                     {true, false}},
        PresenceCase{"one_gone_counts_no_more",
                     {Entry("observer1", "connected"), Entry("observer2", "left")},
                     {"observer1"},
                     {},
                     {true, std::nullopt}},
        PresenceCase{"nobody_left",
                     {Entry("observer1", "left")},
                     {},
                     {"no observer takes part"},
                     {std::nullopt}},
        PresenceCase{"nobody_at_all", {}, {}, {"no observer takes part"}, {}}),
    kCaseName);

TEST(PresenceTest, AnObserverThatDiffersIsOutOfStepInItsEntry) {
  ReviewState state;
  state.participants = {Leader(), Observer("observer1"), Observer("observer2")};
  state.participants[2].selection = {"Bracket/Body"};
  state.presence = PresenceState{"s1",
                                 "leader",
                                 "leader",
                                 "nats://127.0.0.1:4222",
                                 {Entry("leader", "this process"), Entry("observer1", "connected"),
                                  Entry("observer2", "connected")}};
  ComputeInStep(state, std::nullopt);
  EXPECT_FALSE(state.inStep);
  EXPECT_EQ(state.outOfStep, std::vector<std::string>{"observer2"});
  EXPECT_EQ(state.presence->participants[1].inStep, true);
  EXPECT_EQ(state.presence->participants[2].inStep, false);

  // In one process everyone is there, and the verdict is the states' alone.
  state.presence.reset();
  ComputeInStep(state, std::nullopt);
  const PresenceState shown = ShownPresence(state);
  ASSERT_EQ(shown.participants.size(), 3u);
  EXPECT_EQ(shown.participants[0].connection, "in this process");
  EXPECT_EQ(shown.participants[0].inStep, std::nullopt);
  EXPECT_EQ(shown.participants[2].inStep, false);
}

TEST(PresenceTest, TheJsonStateCarriesItAndReadsItBack) {
  ReviewState state;
  state.participants = {Leader()};
  PresenceEntry observer = Entry("observer1", "away");
  observer.lastHeard = std::chrono::milliseconds(1234);
  observer.inStep = true;
  state.presence =
      PresenceState{"s1", "leader", "leader", "", {Entry("leader", "this process"), observer}};
  const nlohmann::ordered_json json = ToJson(state);
  EXPECT_EQ(json["presence"]["server"], nullptr);
  EXPECT_EQ(json["presence"]["participants"][1].dump(),
            R"({"name":"observer1","role":"observer","connection":"away","lastHeardMs":1234,)"
            R"("inStep":true,"catchingUp":false})");
  EXPECT_EQ(ReviewFromJson(nlohmann::json::parse(json.dump())).presence, state.presence);
  // In one process there is none.
  state.presence.reset();
  EXPECT_FALSE(ToJson(state).contains("presence"));
}

}  // namespace
}  // namespace coreview
