// Following made visible: an observer's windows framed in the leader's colour
// with "Following leader" while it follows in everything; each way of
// looking on its own (another window, its own selection, workbench or
// camera) said by the frame and a banner, whose one action (its button, Esc,
// Ctrl+Shift+F, the View menu) brings everything back through the leader's
// resynchronization; the leader's list of who follows; every participant's
// likeness the same in every window.
#include <gmock/gmock.h>

#include <QAction>
#include <QMenuBar>
#include <QTest>
#include <QToolButton>

#include <set>
#include <string>

#include "Avatar.h"
#include "FollowFrame.h"
#include "Likeness.h"
#include "PresencePanel.h"
#include "StudioFixture.h"
#include "WorkbenchSelector.h"

namespace studio::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr const char* kEveryone[] = {"leader", "observer1", "observer2"};

class Following : public StudioTest {
 protected:
  void SetUp() override { Run("start\nleader open Bracket\nleader open Gearbox\n"); }

  FollowFrame& Frame(const std::string& iParticipant) { return Window(iParticipant).Follow(); }
  QString Listed(const std::string& iOn, const std::string& iParticipant) {
    MemberChip* chip = Window(iOn).Presence().Chip(iParticipant);
    return chip ? chip->Text() : QString();
  }
  void ExpectFollowing(const std::string& iObserver) {
    EXPECT_TRUE(Frame(iObserver).Framed()) << iObserver;
    EXPECT_EQ(Frame(iObserver).Text(), "Following leader") << iObserver;
    EXPECT_EQ(Frame(iObserver).Colour(), ColourOf("leader")) << iObserver;
    EXPECT_FALSE(Window(iObserver).FollowAgain().isEnabled()) << iObserver;
    EXPECT_EQ(Listed("leader", iObserver).toStdString(), iObserver + " (follows)");
  }
};

TEST_F(Following, AnObserversWindowsAreFramedInTheLeadersColourTheLeadersNot) {
  for (const char* observer : {"observer1", "observer2"}) ExpectFollowing(observer);
  EXPECT_FALSE(Frame("leader").Framed());
  EXPECT_EQ(Frame("leader").Text(), "");
  // Once the co-review is over nobody is followed.
  Window("leader").ReviewMenu().findChild<QAction*>("end")->trigger();
  Settle();
  for (const char* participant : kEveryone)
    EXPECT_FALSE(Frame(participant).Framed()) << participant;
}

struct OwnLookCase {
  const char* name;
  void (*lookOnItsOwn)(Following&);  // on observer1
  const char* own;                   // what it looks at on its own
  void (*followAgain)(Following&);   // on observer1
};

void PrintTo(const OwnLookCase& iCase, std::ostream* oOut) {
  *oOut << iCase.name;
}

class LookingOnItsOwn : public Following, public ::testing::WithParamInterface<OwnLookCase> {};

TEST_P(LookingOnItsOwn, IsToldAndOneActionFollowsTheLeaderAgain) {
  GetParam().lookOnItsOwn(*this);
  const std::string own = GetParam().own;
  FollowFrame& frame = Frame("observer1");
  EXPECT_TRUE(frame.Framed());
  EXPECT_EQ(frame.Text().toStdString(),
            "You stopped following leader: you look at your own " + own + ".");
  EXPECT_NE(frame.Colour(), ColourOf("leader"));
  auto* again = frame.findChild<QToolButton*>("followAgain");
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->isVisible());
  EXPECT_EQ(again->text(), "Follow leader again");
  EXPECT_EQ(Listed("leader", "observer1").toStdString(),
            "observer1 (looks on its own: " + own + ")");
  EXPECT_EQ(Listed("observer2", "observer1"), Listed("leader", "observer1"));
  ExpectFollowing("observer2");

  GetParam().followAgain(*this);
  ExpectFollowing("observer1");
  EXPECT_FALSE(again->isVisible());
  EXPECT_TRUE(review->State().inStep);
  EXPECT_THAT(timeline.str(), HasSubstr("> observer1 follow again\n"));
}

void PressEsc(Following& ioTest) {
  ioTest.Focus("observer1");
  QTest::keyClick(&ioTest.Tree("observer1", "Gearbox"), Qt::Key_Escape);
  ioTest.Settle();
}

INSTANTIATE_TEST_SUITE_P(
    Studio, LookingOnItsOwn,
    ::testing::Values(
        OwnLookCase{"own_selection_then_esc",
                    [](Following& ioTest) {
                      ioTest.Click("observer1", "Gearbox", "Gearbox/Bearings/Bearing.1");
                    },
                    "selection", PressEsc},
        OwnLookCase{
            "another_window_then_the_banners_button",
            [](Following& ioTest) { ioTest.ClickTitle("observer1", "Bracket"); }, "window",
            [](Following& ioTest) {
              QTest::mouseClick(
                  ioTest.Window("observer1").Follow().findChild<QToolButton*>("followAgain"),
                  Qt::LeftButton);
              ioTest.Settle();
            }},
        OwnLookCase{"own_workbench_then_the_shortcut",
                    [](Following& ioTest) {
                      QTest::keyClicks(&ioTest.Window("observer1").Workbench(), "Dr");
                      ioTest.Settle();
                    },
                    "workbench",
                    [](Following& ioTest) {
                      ioTest.Focus("observer1");
                      QTest::keyClick(&ioTest.Window("observer1"), Qt::Key_F,
                                      Qt::ControlModifier | Qt::ShiftModifier);
                      ioTest.Settle();
                    }},
        OwnLookCase{"own_camera_then_the_view_menu",
                    [](Following& ioTest) {
                      ioTest.Window("observer1").findChild<QAction*>("follow")->trigger();
                      ioTest.Settle();
                    },
                    "camera",
                    [](Following& ioTest) {
                      ioTest.Window("observer1").FollowAgain().trigger();
                      ioTest.Settle();
                    }}),
    [](const auto& iInfo) { return std::string(iInfo.param.name); });

// Everything it looked at on its own comes back with one key, through the
// leader's resynchronization of that observer alone: the other one keeps
// its own.
TEST_F(Following, OneKeyBringsEverythingBackForThatObserverAlone) {
  Run("leader select Gearbox/Housing/Cover\nleader edit Gearbox/InputShaft\n"
      "leader workbench Assembly\n");
  ClickTitle("observer1", "Bracket");
  Click("observer1", "Bracket", "Bracket/Body/Pad.1");
  QTest::keyClicks(&Window("observer1").Workbench(), "Dr");
  Window("observer1").findChild<QAction*>("follow")->trigger();
  Click("observer2", "Gearbox", "Gearbox/Bearings");
  Settle();
  EXPECT_EQ(Frame("observer1").Text(),
            "You stopped following leader: you look at your own window, selection, UI-active "
            "object, workbench and camera.");

  PressEsc(*this);
  ExpectFollowing("observer1");
  EXPECT_EQ(CurrentWindow("observer1"), "Gearbox");
  EXPECT_THAT(TreeSelection("observer1", "Gearbox"), ElementsAre("Gearbox/Housing/Cover"));
  EXPECT_EQ(State("observer1").uiActive, "Gearbox/InputShaft");
  EXPECT_EQ(Window("observer1").Workbench().currentText(), "Assembly");
  EXPECT_TRUE(Window("observer1").findChild<QAction*>("follow")->isChecked());
  EXPECT_THAT(TreeSelection("observer2", "Gearbox"), ElementsAre("Gearbox/Bearings"));
  EXPECT_EQ(Listed("leader", "observer2"), "observer2 (looks on its own: selection)");
}

// Following again while following, or with nothing to follow, does nothing.
TEST_F(Following, EscWhileFollowingIsNoGesture) {
  PressEsc(*this);
  EXPECT_THAT(timeline.str(), ::testing::Not(HasSubstr("follow again")));
  ExpectFollowing("observer1");
}

TEST_F(Following, EveryParticipantLooksTheSameInEveryWindow) {
  std::set<QRgb> colours;
  for (const char* participant : kEveryone) {
    const Avatar& shown = Window("leader").Presence().Chip(participant)->Likeness();
    colours.insert(shown.Colour().rgb());
    for (const char* on : kEveryone) {
      const Avatar& there = Window(on).Presence().Chip(participant)->Likeness();
      EXPECT_EQ(there.Colour(), shown.Colour()) << participant << " on " << on;
      EXPECT_EQ(there.Initials(), shown.Initials()) << participant << " on " << on;
    }
  }
  EXPECT_EQ(colours.size(), 3u) << "a colour each";
  EXPECT_EQ(Window("observer2").Presence().Chip("observer2")->Likeness().Initials(), "O2");
}

struct LikenessCase {
  const char* name;
  const char* initials;
};

TEST(Likeness, InitialsOfNames) {
  for (const LikenessCase& each :
       {LikenessCase{"leader", "L"}, LikenessCase{"observer2", "O2"},
        LikenessCase{"observer64", "O64"}, LikenessCase{"Jane Doe", "JD"},
        LikenessCase{"design-reviewer-7", "DR7"}, LikenessCase{"12345", "45"},
        LikenessCase{"", "?"}})
    EXPECT_EQ(InitialsOf(each.name).toStdString(), each.initials) << each.name;
}

TEST(Likeness, ObserversTakeColoursApartFromTheLeadersAndEachOthers) {
  std::set<QRgb> seen{ColourOf("leader").rgb()};
  for (int i = 1; i <= 7; ++i)
    EXPECT_TRUE(seen.insert(ColourOf("observer" + std::to_string(i)).rgb()).second) << i;
  EXPECT_EQ(ColourOf("observer8"), ColourOf("observer1")) << "round again";
  EXPECT_NE(ColourOf("jane"), ColourOf("leader"));
  EXPECT_EQ(ColourOf("jane"), ColourOf("jane"));
}

}  // namespace
}  // namespace studio::testing
