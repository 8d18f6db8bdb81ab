// A gesture said as a command is what the same script line would give: the
// studio's timeline can be played again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Gestures.h"
#include "Script.h"

namespace studio {
namespace {

using coreview::Command;
using coreview::Verb;

struct GestureCase {
  const char* name;
  Command command;
  const char* line;
};

void PrintTo(const GestureCase& iCase, std::ostream* oOut) {
  *oOut << iCase.name;
}

class GestureLines : public ::testing::TestWithParam<GestureCase> {};

TEST_P(GestureLines, AreTheScriptLinesOfTheirCommands) {
  const Command& gesture = GetParam().command;
  EXPECT_EQ(gesture.text, GetParam().line);
  const auto line = coreview::ParseLine(gesture.text);
  ASSERT_TRUE(line && *line) << line.GetStatus().Why();
  const Command& parsed = **line;
  EXPECT_EQ(parsed.verb, gesture.verb);
  EXPECT_EQ(parsed.participant, gesture.participant);
  EXPECT_EQ(parsed.args, gesture.args);
  EXPECT_EQ(parsed.isPrivate, gesture.isPrivate);
  EXPECT_EQ(parsed.text, gesture.text);
}

INSTANTIATE_TEST_SUITE_P(
    Studio, GestureLines,
    ::testing::Values(
        GestureCase{"open", gestures::Open("leader", "Bracket", false), "leader open Bracket"},
        GestureCase{"open_private", gestures::Open("observer2", "Gearbox", true),
                    "observer2 open Gearbox private"},
        GestureCase{"activate_numbered", gestures::Act("leader", Verb::Activate, {"Bracket#2"}),
                    "leader activate Bracket#2"},
        GestureCase{"close_named_with_blanks",
                    gestures::Act("leader", Verb::Close, {"My \"big\" window"}),
                    "leader close \"My \\\"big\\\" window\""},
        GestureCase{"select",
                    gestures::Act("leader", Verb::Select, {"Plate/Hole.1", "Plate/Hole,2"}),
                    "leader select Plate/Hole.1 \"Plate/Hole,2\""},
        GestureCase{"select_clear", gestures::Act("leader", Verb::SelectClear, {}),
                    "leader select-clear"},
        GestureCase{"edit", gestures::Act("observer1", Verb::Edit, {"Bracket/Body/Pad.1"}),
                    "observer1 edit Bracket/Body/Pad.1"},
        GestureCase{"workbench_with_blank",
                    gestures::Act("leader", Verb::Workbench, {"Part Design"}),
                    "leader workbench \"Part Design\""},
        GestureCase{"join", gestures::OfReview(Verb::Join), "join"},
        GestureCase{"end", gestures::OfReview(Verb::End), "end"}),
    [](const auto& iInfo) { return std::string(iInfo.param.name); });

struct ChangeCase {
  const char* name;
  std::vector<std::string> added;
  std::vector<std::string> removed;
  bool nothingLeft;
  Verb verb;
  std::vector<std::string> args;
};

void PrintTo(const ChangeCase& iCase, std::ostream* oOut) {
  *oOut << iCase.name;
}

class SelectionChanges : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(SelectionChanges, SayWhatTheUserDid) {
  const ChangeCase& change = GetParam();
  const Command command =
      gestures::SelectionChange("leader", change.added, change.removed, change.nothingLeft, [] {
        return std::vector<std::string>{"D/a", "D/c"};
      });
  EXPECT_EQ(command.verb, change.verb);
  EXPECT_EQ(command.args, change.args);
}

INSTANTIATE_TEST_SUITE_P(
    Studio, SelectionChanges,
    ::testing::Values(ChangeCase{"added_alone", {"D/c"}, {}, false, Verb::SelectAdd, {"D/c"}},
                      ChangeCase{"removed_alone", {}, {"D/b"}, false, Verb::SelectRemove, {"D/b"}},
                      ChangeCase{"nothing_left", {}, {"D/b"}, true, Verb::SelectClear, {}},
                      ChangeCase{
                          "both_replace", {"D/c"}, {"D/b"}, false, Verb::Select, {"D/a", "D/c"}}),
    [](const auto& iInfo) { return std::string(iInfo.param.name); });

}  // namespace
}  // namespace studio
