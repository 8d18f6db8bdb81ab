// The leader's clicks in a document's tree are its selection set, and every
// observer's tree shows the set it received, scrolled to what came last.
#include <gmock/gmock.h>

#include <QTreeView>

#include <string>
#include <vector>

#include "StudioFixture.h"

namespace studio::testing {
namespace {

using ::testing::ElementsAreArray;
using ::testing::UnorderedElementsAreArray;

// "Plate": more holes than a selection message replaces at once.
std::string Plate() {
  std::string plate = "document Plate Part";
  for (int i = 1; i <= 60; ++i) plate += " Hole." + std::to_string(i);
  return plate + "\n";
}

std::vector<std::string> Holes(int iFirst, int iLast) {
  std::vector<std::string> holes;
  for (int i = iFirst; i <= iLast; ++i) holes.push_back("Plate/Hole." + std::to_string(i));
  return holes;
}

struct TreeClick {
  const char* path;
  Qt::KeyboardModifiers modifiers;
};

struct SelectionCase {
  const char* name;
  std::vector<TreeClick> clicks;
  std::vector<std::string> selected;  // in document order
  const char* inView;                 // on the observers: what was added last
};

void PrintTo(const SelectionCase& iCase, std::ostream* oOut) {
  *oOut << iCase.name;
}

class SelectionGestures : public StudioTest, public ::testing::WithParamInterface<SelectionCase> {};

TEST_P(SelectionGestures, EveryTreeShowsTheLeadersSet) {
  Run(Plate() + "start\nleader open Plate\n");
  for (const TreeClick& click : GetParam().clicks)
    Click("leader", "Plate", click.path, click.modifiers);
  const std::vector<std::string>& expected = GetParam().selected;
  EXPECT_THAT(State("leader").selection, UnorderedElementsAreArray(expected));
  for (const char* participant : {"leader", "observer1", "observer2"}) {
    EXPECT_THAT(TreeSelection(participant, "Plate"), ElementsAreArray(expected)) << participant;
    EXPECT_EQ(State(participant).selection, State("leader").selection) << participant;
  }
  if (!GetParam().inView) return;
  QTreeView& tree = Tree("observer1", "Plate");
  const QModelIndex last = Item("observer1", "Plate", GetParam().inView);
  EXPECT_TRUE(tree.viewport()->rect().intersects(tree.visualRect(last)));
}

INSTANTIATE_TEST_SUITE_P(
    Studio, SelectionGestures,
    ::testing::Values(
        SelectionCase{
            "click", {{"Plate/Hole.3", Qt::NoModifier}}, {"Plate/Hole.3"}, "Plate/Hole.3"},
        SelectionCase{"click_replaces",
                      {{"Plate/Hole.3", Qt::NoModifier}, {"Plate/Hole.5", Qt::NoModifier}},
                      {"Plate/Hole.5"},
                      "Plate/Hole.5"},
        SelectionCase{"ctrl_click_adds",
                      {{"Plate/Hole.3", Qt::NoModifier}, {"Plate/Hole.7", Qt::ControlModifier}},
                      {"Plate/Hole.3", "Plate/Hole.7"},
                      "Plate/Hole.7"},
        SelectionCase{"ctrl_click_removes",
                      {{"Plate/Hole.3", Qt::NoModifier},
                       {"Plate/Hole.7", Qt::ControlModifier},
                       {"Plate/Hole.3", Qt::ControlModifier}},
                      {"Plate/Hole.7"},
                      nullptr},
        SelectionCase{"ctrl_click_clears",
                      {{"Plate/Hole.3", Qt::NoModifier}, {"Plate/Hole.3", Qt::ControlModifier}},
                      {},
                      nullptr},
        SelectionCase{"shift_click_range",
                      {{"Plate/Hole.2", Qt::NoModifier}, {"Plate/Hole.5", Qt::ShiftModifier}},
                      Holes(2, 5),
                      "Plate/Hole.5"},
        SelectionCase{"shift_click_more_than_fifty",
                      {{"Plate/Hole.1", Qt::NoModifier}, {"Plate/Hole.60", Qt::ShiftModifier}},
                      Holes(1, 60),
                      "Plate/Hole.60"},
        SelectionCase{"shift_click_shrinks",
                      {{"Plate/Hole.1", Qt::NoModifier},
                       {"Plate/Hole.60", Qt::ShiftModifier},
                       {"Plate/Hole.4", Qt::ShiftModifier}},
                      Holes(1, 4),
                      nullptr}),
    [](const auto& iInfo) { return std::string(iInfo.param.name); });

using StudioSelection = StudioTest;

// A selection the leader's script makes reaches the trees as well, and a
// click of an observer changes its own set only.
TEST_F(StudioSelection, ScriptedSelectionAndAnObserversOwnClick) {
  Run(Plate() + "start\nleader open Plate\nleader select Plate/Hole.9 Plate/Hole.1\n");
  EXPECT_THAT(TreeSelection("observer2", "Plate"),
              ElementsAreArray({"Plate/Hole.1", "Plate/Hole.9"}));
  Click("observer1", "Plate", "Plate/Hole.20");
  EXPECT_THAT(State("observer1").selection, ElementsAreArray({"Plate/Hole.20"}));
  EXPECT_THAT(TreeSelection("observer1", "Plate"), ElementsAreArray({"Plate/Hole.20"}));
  EXPECT_THAT(State("leader").selection, ElementsAreArray({"Plate/Hole.9", "Plate/Hole.1"}));
  EXPECT_THAT(TreeSelection("observer2", "Plate"),
              ElementsAreArray({"Plate/Hole.1", "Plate/Hole.9"}));
  EXPECT_FALSE(review->State().inStep);
}

// A click in a window that is not the current one acts in that window: the
// frame makes it current first.
TEST_F(StudioSelection, ClickInAnotherWindowActivatesItFirst) {
  Run("start\nleader open Bracket\nleader open Gearbox\n");
  Click("leader", "Bracket", "Bracket/Body/Pad.1");
  EXPECT_EQ(State("leader").currentWindow, "Bracket");
  EXPECT_EQ(CurrentWindow("observer1"), "Bracket");
  EXPECT_THAT(TreeSelection("observer1", "Bracket"), ElementsAreArray({"Bracket/Body/Pad.1"}));
  const std::string told = timeline.str();
  const std::size_t activated = told.find("> leader activate Bracket\n");
  ASSERT_NE(activated, std::string::npos);
  EXPECT_EQ(activated, told.rfind("> leader activate Bracket\n")) << "asked once";
  // Each command runs to its end before the next: its changes come first.
  const std::size_t next = told.find("\n> ", activated + 1);
  EXPECT_NE(told.substr(activated, next - activated).find("current window Bracket"),
            std::string::npos)
      << told.substr(activated);
}

// Large changes take the tree's other ways (a replacement from empty, the
// whole set again when the change is large against what is kept): each
// still shows exactly the set.
TEST_F(StudioSelection, LargeChangesShowExactlyTheSet) {
  std::string big = "document Big Part";
  const auto features = [](int iFirst, int iLast, int iStep) {
    std::string paths;
    for (int i = iFirst; i <= iLast; i += iStep) paths += " Big/F" + std::to_string(i);
    return paths;
  };
  for (int i = 0; i < 3000; ++i) big += " F" + std::to_string(i);
  Run(big + "\nstart\nleader open Big\n");
  for (const std::string& change :
       {"select" + features(0, 1998, 2), "select-add" + features(1, 2199, 2),
        "select-remove" + features(0, 2100, 2), "select" + features(2000, 2999, 1),
        "select-remove" + features(2000, 2002, 1)}) {
    Run("leader " + change + "\n");
    std::vector<std::string> set = State("leader").selection;
    std::sort(set.begin(), set.end());
    for (const char* observer : {"observer1", "observer2"}) {
      std::vector<std::string> shown = TreeSelection(observer, "Big");
      std::sort(shown.begin(), shown.end());
      EXPECT_EQ(shown, set) << observer << " after " << change.substr(0, 30);
    }
  }
}

}  // namespace
}  // namespace studio::testing
