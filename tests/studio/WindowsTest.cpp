// Windows as the leader's user opens, activates and closes them, private
// windows with their notices, and participants who close their main window.
#include <gmock/gmock.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include <string>

#include "HeaderActions.h"
#include "NoticeBanner.h"
#include "PresencePanel.h"
#include "StudioFixture.h"

namespace studio::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr const char* kEveryone[] = {"leader", "observer1", "observer2"};

std::vector<std::string> Titles(ParticipantWindow& iWindow) {
  std::vector<std::string> titles;
  for (DocumentWindow* window : iWindow.Windows())
    titles.push_back(window->windowTitle().toStdString());
  return titles;
}

class StudioWindows : public StudioTest {
 protected:
  void OpenFromMenu(const std::string& iParticipant, const char* iMenu, const char* iDocument) {
    auto* menu = Window(iParticipant).findChild<QMenu*>(iMenu);
    ASSERT_TRUE(menu);
    auto* open = menu->findChild<QAction*>(iDocument);
    ASSERT_TRUE(open);
    open->trigger();
    Settle();
  }
  QString Banner(const std::string& iParticipant) {
    NoticeBanner& notice = Window(iParticipant).Notice();
    return notice.isVisible() ? notice.Title() : QString();
  }
};

TEST_F(StudioWindows, OpenedFromTheFileMenuOnEveryParticipant) {
  Run("start\nleader open Bracket\n");
  OpenFromMenu("leader", "openMenu", "Gearbox");
  for (const char* participant : kEveryone) {
    EXPECT_THAT(Titles(Window(participant)), ElementsAre("Bracket  [id 1]", "Gearbox  [id 2]"))
        << participant;
    EXPECT_EQ(CurrentWindow(participant), "Gearbox") << participant;
  }
  EXPECT_THAT(timeline.str(), HasSubstr("> leader open Gearbox\n"));
}

TEST_F(StudioWindows, ClickActivatesOnEveryParticipant) {
  Run("start\nleader open Bracket\nleader open Gearbox\n");
  ClickTitle("leader", "Bracket");
  for (const char* participant : kEveryone) {
    EXPECT_EQ(CurrentWindow(participant), "Bracket") << participant;
    EXPECT_EQ(State(participant).currentWindow, "Bracket") << participant;
  }
}

struct CloseCase {
  const char* name;
  void (*close)(ParticipantWindow&, DocumentWindow&);
};

void PrintTo(const CloseCase& iCase, std::ostream* oOut) {
  *oOut << iCase.name;
}

class StudioClose : public StudioTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(StudioClose, ClosesOnEveryParticipant) {
  Run("start\nleader open Bracket\nleader open Gearbox\n");
  GetParam().close(Window("leader"), Document("leader", "Gearbox"));
  Settle();
  for (const char* participant : kEveryone) {
    EXPECT_THAT(Titles(Window(participant)), ElementsAre("Bracket  [id 1]")) << participant;
    EXPECT_EQ(CurrentWindow(participant), "Bracket") << participant;
  }
  EXPECT_THAT(timeline.str(), HasSubstr("> leader close Gearbox\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Studio, StudioClose,
    ::testing::Values(CloseCase{"close_button", [](ParticipantWindow&,
                                                   DocumentWindow& ioWindow) { ioWindow.close(); }},
                      CloseCase{"ctrl_w",
                                [](ParticipantWindow& ioMain, DocumentWindow&) {
                                  ioMain.activateWindow();
                                  ASSERT_TRUE(QTest::qWaitForWindowActive(&ioMain));
                                  QTest::keyClick(&ioMain, Qt::Key_W, Qt::ControlModifier);
                                }},
                      CloseCase{"file_menu",
                                [](ParticipantWindow& ioMain, DocumentWindow&) {
                                  ioMain.Headers().Find("FileClose")->trigger();
                                }}),
    [](const auto& iInfo) { return std::string(iInfo.param.name); });

// The leader works in a window it does not share: both sides are told, the
// observers stay on the last shared window until the leader comes back.
TEST_F(StudioWindows, PrivateWindowNoticesAndTheLastSharedWindow) {
  Run("start\nleader open Bracket\n");
  OpenFromMenu("leader", "openPrivateMenu", "BracketDrawing");
  EXPECT_THAT(Titles(Window("leader")),
              ElementsAre("Bracket  [id 1]", "BracketDrawing  [private]"));
  // In plain words; the frame's own notice in the tooltip.
  EXPECT_EQ(Banner("leader"), "You work in a private window");
  EXPECT_EQ(Window("leader").Notice().toolTip(),
            "AfrCollabLeaderFeedback: private space: Information : Entering private space");
  for (const char* observer : {"observer1", "observer2"}) {
    EXPECT_THAT(Titles(Window(observer)), ElementsAre("Bracket  [id 1]")) << observer;
    EXPECT_EQ(CurrentWindow(observer), "Bracket") << observer;
    EXPECT_EQ(Banner(observer), "The leader works in a private window") << observer;
    EXPECT_THAT(Window(observer).Notice().toolTip().toStdString(),
                HasSubstr("Leader in private space"))
        << observer;
  }

  ClickTitle("leader", "Bracket");
  EXPECT_EQ(Banner("leader"), "You are back in a shared window");
  for (const char* observer : {"observer1", "observer2"})
    EXPECT_EQ(Banner(observer), "The leader is back") << "superseded on " << observer;
  EXPECT_EQ(Window("observer1").Notice().Message(),
            "The leader is back in a shared window: the review resumes.");

  QTest::mouseClick(Window("observer1").Notice().findChild<QToolButton*>("dismiss"),
                    Qt::LeftButton);
  EXPECT_EQ(Banner("observer1"), "");
  EXPECT_EQ(Banner("observer2"), "The leader is back") << "dismissed where it was dismissed";
}

QString Presence(ParticipantWindow& iWindow, const char* iField) {
  return std::string_view(iField) == "participants" ? iWindow.Presence().Participants()
                                                    : iWindow.Presence().Field(iField)->text();
}

TEST_F(StudioWindows, PresenceOfTheCoReview) {
  Run("start\nleader open Bracket\n");
  EXPECT_EQ(Presence(Window("leader"), "role"), "leader");
  EXPECT_EQ(Presence(Window("observer2"), "role"), "observer");
  EXPECT_EQ(Presence(Window("observer2"), "session"), "review");
  EXPECT_EQ(Presence(Window("observer2"), "leader"), "leader");
  EXPECT_EQ(Presence(Window("observer2"), "participants"),
            "leader, observer1 (follows), observer2 (follows)");
  EXPECT_EQ(Presence(Window("observer2"), "inStep"), "observers in step: yes");
  // An observer's own click puts it out of step, as coreview tells it.
  Click("observer1", "Bracket", "Bracket/Body/Pad.1");
  EXPECT_THAT(Presence(Window("leader"), "inStep").toStdString(),
              HasSubstr("observers in step: no\n  observer1"));
}

TEST_F(StudioWindows, AnObserverWhoClosesItsWindowLeavesTheOthersGoOn) {
  Run("start\nleader open Bracket\n");
  Window("observer1").close();
  Settle();
  EXPECT_EQ(studio->WindowOf("observer1"), nullptr);
  EXPECT_EQ(Presence(Window("leader"), "participants"), "leader, observer2 (follows)");
  EXPECT_THAT(timeline.str(), HasSubstr("observer1 left the co-review"));
  Click("leader", "Bracket", "Bracket/Body/Hole.4");
  EXPECT_THAT(TreeSelection("observer2", "Bracket"), ElementsAre("Bracket/Body/Hole.4"));
  // A joiner gets a name of its own, never the name of one who left.
  Run("join\n");
  EXPECT_EQ(studio->WindowOf("observer1"), nullptr);
  ASSERT_NE(studio->WindowOf("observer3"), nullptr);
  EXPECT_THAT(TreeSelection("observer3", "Bracket"), ElementsAre("Bracket/Body/Hole.4"));
}

TEST_F(StudioWindows, TheLeaderWhoClosesItsWindowEndsTheCoReview) {
  Run("start\nleader open Bracket\nleader open BracketDrawing private\nleader activate Bracket\n");
  Window("leader").close();
  Settle();
  EXPECT_EQ(studio->WindowOf("leader"), nullptr);
  EXPECT_FALSE(review->Active());
  for (const char* observer : {"observer1", "observer2"}) {
    EXPECT_TRUE(Window(observer).Headers().Find("FileClose")->isEnabled()) << observer;
    EXPECT_EQ(Presence(Window(observer), "session"), "no co-review running") << observer;
    EXPECT_THAT(Titles(Window(observer)), ElementsAre("Bracket  [no id]")) << observer;
    // Who ended it, in place of what was said while it ran; nobody is there.
    EXPECT_EQ(Banner(observer), "The co-review has ended") << observer;
    EXPECT_EQ(Window(observer).Notice().Message(),
              "The leader closed its window: the co-review has ended.");
    EXPECT_EQ(Presence(Window(observer), "participants"), "nobody connected") << observer;
    EXPECT_EQ(Presence(Window(observer), "inStep"), "nobody follows: the co-review has ended");
  }
}

TEST_F(StudioWindows, TheEndFromTheReviewMenuIsToldEverywhereAndAStartTakesItsPlace) {
  Run("start\nleader open Bracket\n");
  Window("leader").ReviewMenu().findChild<QAction*>("end")->trigger();
  Settle();
  EXPECT_EQ(Banner("leader"), "The co-review has ended");
  EXPECT_EQ(Window("leader").Notice().Message(), "You ended the co-review.");
  for (const char* observer : {"observer1", "observer2"})
    EXPECT_EQ(Window(observer).Notice().Message(), "The leader ended the co-review.") << observer;
  for (const char* participant : kEveryone)
    EXPECT_EQ(Presence(Window(participant), "participants"), "nobody connected") << participant;
  Window("leader").ReviewMenu().findChild<QAction*>("start")->trigger();
  Settle();
  for (const char* participant : kEveryone) {
    EXPECT_EQ(Banner(participant), "") << participant;
    EXPECT_THAT(Presence(Window(participant), "participants").toStdString(),
                ::testing::StartsWith("leader, observer1"))
        << participant;
  }
}

}  // namespace
}  // namespace studio::testing
