// The selection set that the leader's selection messenger follows goes with
// its editor. Whatever the person does with editors and windows, the set the
// messenger tracks is the current editor's (or none), no other set keeps a
// subscription of it, and untracking never touches a set that is gone (a use
// after free under the asan preset).
#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "LifetimeFrame.h"
#include "selection/VELAfrCollabSelection.h"

namespace {

using vel::testing::LifetimeFrame;

class TrackedSelectionTest;

struct Scenario {
  std::string name;
  void (TrackedSelectionTest::*steps)();
};

void PrintTo(const Scenario& iScenario, std::ostream* oStream) {
  *oStream << iScenario.name;
}

class TrackedSelectionTest : public LifetimeFrame, public ::testing::WithParamInterface<Scenario> {
 public:
  void SwitchEditor() { Layout().SetCurrentWindow(bracket); }
  void CloseTheCurrentEditor() { Layout().CloseWindow(gearbox); }
  void CloseTheOtherEditor() { Layout().CloseWindow(bracket); }
  void SwitchThenCloseTheEditorLeft() {
    Layout().SetCurrentWindow(bracket);
    Layout().CloseWindow(gearbox);
  }
  void CloseAWindowWhoseEditorStays() {
    VELFrmWindow* again = Open("Gearbox");
    Layout().SetCurrentWindow(bracket);
    Layout().SetCurrentWindow(again);
    Layout().CloseWindow(again);
  }
  void CloseTheLastWindow() {
    Layout().CloseWindow(bracket);
    Layout().CloseWindow(gearbox);
  }
  void CloseEveryWindowThenOpenOne() {
    CloseTheLastWindow();
    bracket = Open("Bracket");
  }
  void CloseTheCurrentOfThree() {
    VELFrmWindow* third = Open("Bracket");
    Layout().SetCurrentWindow(gearbox);
    Layout().SetCurrentWindow(third);
    Layout().CloseWindow(third);
    Layout().CloseWindow(bracket);
  }

 protected:
  TrackedSelectionTest() { EXPECT_EQ(selection.AddLeaderCallbacks(), S_OK); }

  // Every open editor's selection set, with the registrations on it.
  std::vector<std::pair<VELCSO*, int>> OpenSets() {
    std::set<VELCSO*> sets;
    for (VELFrmWindow* window : Layout().GetWindowList(0, 0))
      sets.insert(window->GetEditor().GetCSO());
    std::vector<std::pair<VELCSO*, int>> counted;
    counted.reserve(sets.size());
    for (VELCSO* set : sets) counted.emplace_back(set, set->CountCallbacks());
    return counted;
  }

  void ExpectTheCurrentSetOrNone() {
    VELCSO* current = CurrentSet();
    EXPECT_TRUE(selection.TrackedCSO() == nullptr || selection.TrackedCSO() == current);
    for (const auto& [set, registrations] : OpenSets())
      EXPECT_EQ(registrations, set == selection.TrackedCSO() ? 1 : 0)
          << (set == current ? "the current set" : "another editor's set");
  }

  VELAfrCollabSelection selection;
};

TEST_P(TrackedSelectionTest, TheSetFollowedIsTheCurrentEditorsAndUntrackingItIsSafe) {
  (this->*GetParam().steps)();
  ExpectTheCurrentSetOrNone();
  // The set followed is alive: a change on it goes out, and a forced
  // synchronization reads it.
  const long sent = participant->Record().messagesSent;
  if (CurrentSet()) {
    ASSERT_EQ(selection.TrackedCSO(), CurrentSet());
    Select(Layout().GetCurrentWindow()->GetDocument().Name() == "Bracket" ? "Bracket/Sketch"
                                                                          : "Gearbox/Shaft");
    EXPECT_EQ(participant->Record().messagesSent, sent + 1);
    EXPECT_EQ(selection.ForceSynchro(), S_OK);
  } else {
    EXPECT_EQ(selection.TrackedCSO(), nullptr);
    EXPECT_EQ(selection.ForceSynchro(), E_FAIL);
  }
  // Untracking, then following the editor again when the person comes back.
  EXPECT_EQ(selection.RemoveLeaderCallbacks(), CurrentSet() ? S_OK : E_FAIL);
  EXPECT_EQ(selection.TrackedCSO(), nullptr);
  for (const auto& [set, registrations] : OpenSets()) EXPECT_EQ(registrations, 0);
  VELFrmEditor* before = Editor();
  Open("Gearbox");
  // Only a change of editor is announced, and only then is the set followed.
  EXPECT_EQ(selection.TrackedCSO(), Editor() != before ? CurrentSet() : nullptr);
  ExpectTheCurrentSetOrNone();
}

const Scenario kScenarios[] = {
    {"EditorSwitch", &TrackedSelectionTest::SwitchEditor},
    {"CurrentEditorClosedAnotherBecomesCurrent", &TrackedSelectionTest::CloseTheCurrentEditor},
    {"AnotherEditorClosed", &TrackedSelectionTest::CloseTheOtherEditor},
    {"SwitchThenTheEditorLeftClosed", &TrackedSelectionTest::SwitchThenCloseTheEditorLeft},
    {"WindowClosedItsEditorStays", &TrackedSelectionTest::CloseAWindowWhoseEditorStays},
    {"LastWindowClosed", &TrackedSelectionTest::CloseTheLastWindow},
    {"EveryWindowClosedThenOneOpened", &TrackedSelectionTest::CloseEveryWindowThenOpenOne},
    {"CurrentOfThreeClosedThenItsEditor", &TrackedSelectionTest::CloseTheCurrentOfThree},
};

INSTANTIATE_TEST_SUITE_P(Lifetime, TrackedSelectionTest, ::testing::ValuesIn(kScenarios),
                         [](const auto& iInfo) { return iInfo.param.name; });

}  // namespace
