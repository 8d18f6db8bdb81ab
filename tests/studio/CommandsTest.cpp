// Command headers as actions (greyed on observers while the observer mode is
// in force, refusals told in the status bar), the UI-active object, the
// activate command, the workbench selector and a late joiner.
#include <gmock/gmock.h>

#include <QAction>
#include <QFont>
#include <QImage>
#include <QMenu>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionTitleBar>
#include <QTest>

#include <algorithm>
#include <string>

#include "HeaderActions.h"
#include "PlainWords.h"
#include "StudioFixture.h"
#include "WorkbenchSelector.h"

namespace studio::testing {
namespace {

using ::testing::ElementsAre;

constexpr const char* kEveryone[] = {"leader", "observer1", "observer2"};
constexpr const char* kRestricted[] = {"FileClose", "FileSave", "EditObject", "ActivateObject"};

class StudioCommands : public StudioTest {
 protected:
  bool Enabled(const std::string& iParticipant, const char* iHeader) {
    QAction* action = Window(iParticipant).Headers().Find(iHeader);
    EXPECT_TRUE(action) << iHeader;
    return action && action->isEnabled();
  }
  bool Bold(const std::string& iParticipant, const std::string& iWindow, const std::string& iPath) {
    return Item(iParticipant, iWindow, iPath).data(Qt::FontRole).value<QFont>().bold();
  }
  void Trigger(const std::string& iParticipant, const char* iHeader) {
    Window(iParticipant).Headers().Find(iHeader)->trigger();
    Settle();
  }
};

TEST_F(StudioCommands, ObserversGreyedWhileTheCoReviewRunsEnabledAfterItsEnd) {
  Run("start\nleader open Bracket\n");
  for (const char* header : kRestricted) {
    EXPECT_TRUE(Enabled("leader", header)) << header;
    for (const char* observer : {"observer1", "observer2"})
      EXPECT_FALSE(Enabled(observer, header)) << observer << " " << header;
  }
  EXPECT_TRUE(Enabled("observer1", "FileOpen"));
  // Why, in plain words, then the frame's modes for integrators.
  EXPECT_EQ(Window("observer1").Headers().Find("FileClose")->toolTip(),
            "You are following the leader: closing shared windows is off while you follow.\n"
            "FileClose refused: not available in mode 256");
  // The window's close button looks refused too.
  EXPECT_TRUE(Document("observer1", "Bracket").CloseRefused());
  EXPECT_FALSE(Document("leader", "Bracket").CloseRefused());
  // The leader ends it from its Review menu.
  Window("leader").ReviewMenu().findChild<QAction*>("end")->trigger();
  Settle();
  for (const char* participant : kEveryone) {
    for (const char* header : kRestricted)
      EXPECT_TRUE(Enabled(participant, header)) << participant << " " << header;
    EXPECT_FALSE(Document(participant, "Bracket").CloseRefused()) << participant;
  }
}

// A refused close button is drawn greyed: the cross of the same window's
// button, once its close is allowed, has more dark pixels.
TEST_F(StudioCommands, ARefusedCloseButtonLooksRefused) {
  Run("start\nleader open Bracket\n");
  const auto dark = [this] {
    DocumentWindow& window = Document("observer1", "Bracket");
    QStyleOptionTitleBar option;
    option.initFrom(&window);
    option.rect = QRect(0, 0, window.width(),
                        window.style()->pixelMetric(QStyle::PM_TitleBarHeight, &option, &window));
    option.subControls = QStyle::SC_All;
    option.titleBarFlags = window.windowFlags();
    const QRect button = window.style()->subControlRect(QStyle::CC_TitleBar, &option,
                                                        QStyle::SC_TitleBarCloseButton, &window);
    const QImage picture = window.grab(button).toImage();
    int count = 0;
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x < picture.width(); ++x) count += qGray(picture.pixel(x, y)) < 110;
    return count;
  };
  const int refused = dark();
  Run("end\n");
  ASSERT_FALSE(Document("observer1", "Bracket").CloseRefused());
  const int allowed = dark();
  EXPECT_GT(allowed, refused + 4) << "allowed " << allowed << ", refused " << refused;
}

struct RefusalCase {
  const char* name;
  void (*gesture)(StudioCommands&);
  const char* told;
  const char* frameSaid;  // for integrators
};

void PrintTo(const RefusalCase& iCase, std::ostream* oOut) {
  *oOut << iCase.name;
}

constexpr const char* kClosing =
    "You are following the leader: closing shared windows is off while you follow";

class StudioRefusal : public StudioCommands, public ::testing::WithParamInterface<RefusalCase> {};

// What an observer may not do is refused by its frame, which says why; the
// observer's frame stays as the leader made it.
TEST_P(StudioRefusal, TheStatusBarSaysWhyInPlainWords) {
  Run("start\nleader open Bracket\n");
  GetParam().gesture(*this);
  Settle();
  EXPECT_EQ(Status("observer1").toStdString(), GetParam().told);
  EXPECT_EQ(Window("observer1").statusBar()->toolTip().toStdString(), GetParam().frameSaid);
  EXPECT_EQ(State("observer1").windows.size(), 1u);
  EXPECT_EQ(State("observer1").uiActive, "");
  EXPECT_EQ(State("leader").windows.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Studio, StudioRefusal,
    ::testing::Values(
        RefusalCase{"close_button",
                    [](StudioCommands& ioTest) { ioTest.Document("observer1", "Bracket").close(); },
                    kClosing, "FileClose refused: not available in mode 256"},
        RefusalCase{"ctrl_w",
                    [](StudioCommands& ioTest) {
                      ioTest.Focus("observer1");
                      QTest::keyClick(&ioTest.Window("observer1"), Qt::Key_W, Qt::ControlModifier);
                    },
                    kClosing, "FileClose refused: not available in mode 256"},
        RefusalCase{"double_click",
                    [](StudioCommands& ioTest) {
                      ioTest.DoubleClick("observer1", "Bracket", "Bracket/Body/Pad.1");
                    },
                    "You are following the leader: editing objects is off while you follow",
                    "EditObject refused: not available in mode 256"}),
    [](const auto& iInfo) { return std::string(iInfo.param.name); });

// What the co-review tells each participant, in plain words; what it said
// in the status bar's tooltip.
TEST_F(StudioCommands, TheCoReviewsNotesAreToldInPlainWords) {
  Window("leader").ReviewMenu().findChild<QAction*>("start")->trigger();
  Settle();
  EXPECT_EQ(Status("leader"), "You lead the co-review: the observers follow what you do");
  EXPECT_EQ(Status("observer2"), "You follow the leader: your windows show what the leader does");
  EXPECT_EQ(Window("observer2").statusBar()->toolTip(), "follows the co-review");
  Window("leader").ReviewMenu().findChild<QAction*>("sync")->trigger();
  Settle();
  EXPECT_EQ(Status("leader"), "Every observer was brought in step with you");
  EXPECT_EQ(Window("leader").statusBar()->toolTip(), "forced synchronization of every messenger");
}

TEST(PlainWords, ForRefusalsOfEveryCommandAndOtherModes) {
  struct Case {
    const char* note;
    const char* words;
  };
  for (const Case& each :
       {Case{"FileSave refused: not available in mode 256",
             "You are following the leader: saving is off while you follow"},
        Case{"ActivateObject refused: not available in mode 256, 512",
             "You are following the leader: activating objects is off while you follow"},
        Case{"Measure refused: not available in mode 256",
             "You are following the leader: the command Measure is off while you follow"},
        Case{"FileClose refused: not available in mode 128",
             "The co-review does not let you: closing shared windows is off"},
        Case{"EditObject started", "Edit object started"},
        Case{"Measure started", "Measure started"},
        Case{"no window to close", "no window to close"}})
    EXPECT_EQ(PlainNote(each.note), each.words) << each.note;
}

TEST_F(StudioCommands, UIActiveByDoubleClickAndTheEditMenuShownOnEveryParticipant) {
  Run("start\nleader open Bracket\n");
  DoubleClick("leader", "Bracket", "Bracket/Body/Pad.1");
  for (const char* participant : kEveryone) {
    EXPECT_EQ(State(participant).uiActive, "Bracket/Body/Pad.1") << participant;
    EXPECT_TRUE(Bold(participant, "Bracket", "Bracket/Body/Pad.1")) << participant;
  }
  Click("leader", "Bracket", "Bracket/Body/Pocket.2");
  Trigger("leader", "EditObject");
  for (const char* participant : kEveryone) {
    EXPECT_TRUE(Bold(participant, "Bracket", "Bracket/Body/Pocket.2")) << participant;
    EXPECT_FALSE(Bold(participant, "Bracket", "Bracket/Body/Pad.1")) << participant;
  }
}

TEST_F(StudioCommands, TheActivateCommandOnTheTreesCurrentObject) {
  Run("start\nleader open Bracket\n");
  Click("leader", "Bracket", "Bracket/Body/Fillet.3");
  Trigger("leader", "ActivateObject");
  EXPECT_EQ(State("leader").activateCommands, 1);
  for (const char* observer : {"observer1", "observer2"}) {
    EXPECT_EQ(State(observer).uiActive, "Bracket/Body/Fillet.3") << observer;
    EXPECT_TRUE(Bold(observer, "Bracket", "Bracket/Body/Fillet.3")) << observer;
  }
}

TEST_F(StudioCommands, AHeaderWithoutAVerbStartsAsItsHeaderDoes) {
  Run("start\nleader open Bracket\n");
  Trigger("leader", "FileSave");
  EXPECT_EQ(Status("leader"), "Save started");
}

// A header's command is the participant's own action, as every gesture is:
// one that takes the leader back from a private window to a shared one
// brings the observers in step with what it did meanwhile.
TEST_F(StudioCommands, AHeadersCommandIsTheParticipantsOwnAction) {
  Run("start\nleader open Bracket\nleader open Bracket private as Sheet\n"
      "leader select Bracket/Body/Hole.4\n");
  vel::Participant& leader = *review->Participants().front();
  ASSERT_TRUE(review->Leads(leader));
  leader.AddHeader("BackToBracket", [&leader] {
    for (VELFrmWindow* window : leader.Layout().GetWindowList(0, 0))
      if (window->GetName() == "Bracket") leader.Layout().SetCurrentWindow(window);
  });
  review->StartCommand(leader, "BackToBracket");
  Settle();
  EXPECT_EQ(Status("leader"), "BackToBracket started");
  for (const char* observer : {"observer1", "observer2"})
    EXPECT_THAT(TreeSelection(observer, "Bracket"), ElementsAre("Bracket/Body/Hole.4")) << observer;
}

TEST_F(StudioCommands, WorkbenchAndWorkshopChosenInTheToolbar) {
  Run("start\nleader open Bracket\n");
  WorkbenchSelector& leader = Window("leader").Workbench();
  QTest::keyClicks(&leader, "Dr");
  Settle();
  for (const char* participant : kEveryone) {
    EXPECT_EQ(State(participant).workbench, "Drafting") << participant;
    EXPECT_EQ(Window(participant).Workbench().currentText(), "Drafting") << participant;
  }
  // The next entry offered is the workshop.
  QTest::keyClick(&leader, Qt::Key_Down);
  Settle();
  for (const char* participant : kEveryone) {
    EXPECT_EQ(State(participant).workshop, "Sketcher") << participant;
    EXPECT_EQ(Window(participant).Workbench().currentText(), "Sketcher (workshop)") << participant;
  }
}

// A workbench that only the leader's script names is offered from then on.
TEST_F(StudioCommands, AWorkbenchNamedElsewhereIsOffered) {
  Run("start\nleader workbench \"Part Design\"\n");
  EXPECT_EQ(Window("observer2").Workbench().currentText(), "Part Design");
}

TEST_F(StudioCommands, ALateJoinerGetsAWindowInStep) {
  Run("start\nleader open Bracket\nleader open Gearbox\n"
      "leader select Gearbox/Housing/Cover\nleader edit Gearbox/InputShaft\n");
  Window("leader").ReviewMenu().findChild<QAction*>("join")->trigger();
  Settle();
  ASSERT_NE(studio->WindowOf("observer3"), nullptr);
  ParticipantWindow& joiner = Window("observer3");
  EXPECT_TRUE(joiner.isVisible());
  EXPECT_EQ(CurrentWindow("observer3"), "Gearbox");
  EXPECT_THAT(TreeSelection("observer3", "Gearbox"), ElementsAre("Gearbox/Housing/Cover"));
  EXPECT_TRUE(Bold("observer3", "Gearbox", "Gearbox/InputShaft"));
  EXPECT_FALSE(Enabled("observer3", "FileClose"));
  // It follows from now on.
  Click("leader", "Gearbox", "Gearbox/OutputShaft");
  EXPECT_THAT(TreeSelection("observer3", "Gearbox"), ElementsAre("Gearbox/OutputShaft"));
  EXPECT_TRUE(review->State().inStep);
}

}  // namespace
}  // namespace studio::testing
