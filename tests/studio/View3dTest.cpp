// The 3D view of a STEP document, as a person uses it on a display: drawn
// shaded and fitted, a click on a part is the leader's selection and every
// observer's view highlights it with its tree, and the UI-active part has a
// highlight of its own. What the views show is read from their scenes and
// from the pixels they draw.
#include <gmock/gmock.h>

#include <QAction>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "FollowFrame.h"
#include "ModelView.h"
#include "NoticeBanner.h"
#include "StudioFixture.h"

namespace studio::testing {
namespace {

using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;

const std::string kBase = "Plate/Bolted_plate/Base";
const std::string kBolt = "Plate/Bolted_plate/Bolt";
const std::string kBolt2 = "Plate/Bolted_plate/Bolt#2";
const std::string kBolt3 = "Plate/Bolted_plate/Bolt#3";
// Parts whose centre is in sight from where the view looks first (the base
// plate's is behind a bolt).
const std::string kWasher = "Plate/Bolted_plate/Washer";
const std::vector<std::string> kParticipants{"leader", "observer1", "observer2"};

// Which of the view's own highlights a pixel is in: the selection's cyan,
// the UI-active magenta, or neither (a part's own colour, the background).
enum class Tint { Selected, UIActive, Other };

Tint TintOf(const QColor& iColour) {
  const int r = iColour.red();
  const int g = iColour.green();
  const int b = iColour.blue();
  // Cyan, not the blue of a tree's selected row.
  if (4 * r < g && 4 * g > 3 * b && g > 60) return Tint::Selected;
  if (r > g + 60 && b > g + 60) return Tint::UIActive;
  return Tint::Other;
}

// How many colours a picture has, every other pixel of every other row.
std::size_t TonesOf(const QImage& iPicture) {
  std::set<QRgb> tones;
  for (int y = 0; y < iPicture.height(); y += 2)
    for (int x = 0; x < iPicture.width(); x += 2) tones.insert(iPicture.pixel(x, y));
  return tones.size();
}

class View3d : public StudioTest {
 protected:
  void SetUp() override {
    Run("load " MODELS "/bolted-plate.step as Plate\nstart\nleader open Plate\n");
    // Each view is made a piece at a time after it is shown.
    ASSERT_TRUE(QTest::qWaitFor([this] { return studio->ViewsReady(); }));
    Settle();
  }

  ModelView& View(const std::string& iParticipant) {
    ModelView* view = Document(iParticipant, "Plate").View();
    if (!view) throw std::logic_error("no 3D view on " + iParticipant);
    return *view;
  }

  QPoint Centre(const std::string& iParticipant, const std::string& iPath) {
    View(iParticipant).Picture();
    const std::optional<QPoint> centre = View(iParticipant).ProjectedCentre(iPath);
    if (!centre) throw std::logic_error(iPath + " has no shape");
    return *centre;
  }

  Tint TintAt(const std::string& iParticipant, const std::string& iPath) {
    const QPoint at = Centre(iParticipant, iPath);
    const QImage picture = View(iParticipant).Picture();
    return TintOf(picture.pixelColor(at * picture.devicePixelRatio()));
  }

  // A turn of the view with the left button, as a person drags it.
  void Drag(const std::string& iParticipant, QPoint iBy) {
    ModelView& view = View(iParticipant);
    const QPoint from = view.rect().center();
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, from);
    for (int step = 1; step <= 10; ++step) QTest::mouseMove(&view, from + iBy * step / 10, 5);
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, from + iBy);
    // The window says the last move once its interval is over.
    QTest::qWait(80);
    Settle();
  }

  void SetFollowing(const std::string& iParticipant, bool iOn) {
    auto* follow = Window(iParticipant).findChild<QAction*>("follow");
    ASSERT_TRUE(follow && follow->isVisible()) << iParticipant;
    follow->setChecked(iOn);
    Settle();
  }

  void Pick(const std::string& iPath, Qt::KeyboardModifiers iModifiers) {
    ModelView& view = View("leader");
    const QPoint at = iPath.empty() ? QPoint(3, 3) : Centre("leader", iPath);
    QTest::mouseClick(&view, Qt::LeftButton, iModifiers, at);
    Settle();
  }
};

TEST_F(View3d, EveryParticipantSeesThePartsShadedAndFittedToItsWindow) {
  for (const std::string& participant : kParticipants) {
    ModelView& view = View(participant);
    const QImage picture = view.Picture();
    ASSERT_EQ(picture.size(), view.size() * view.devicePixelRatioF()) << participant;
    // Shaded: the faces of one part in more than a few tones, besides the
    // background's gradient.
    EXPECT_GT(TonesOf(picture), 50u) << participant;
    // Fitted: every part is drawn inside the window.
    for (const auto& part :
         {kBase, kBolt, kBolt2, kBolt3, std::string("Plate/Bolted_plate/Washer")})
      EXPECT_TRUE(view.rect().contains(Centre(participant, part))) << participant << " " << part;
    EXPECT_EQ(TintAt(participant, kWasher), Tint::Other) << participant;
  }
}

struct Pick3d {
  std::string path;  // "" for the background
  Qt::KeyboardModifiers modifiers;
  std::vector<std::string> selected;  // after the pick, in document order
};

struct PickCase {
  const char* name;
  std::vector<Pick3d> picks;
};

void PrintTo(const PickCase& iCase, std::ostream* oOut) {
  *oOut << iCase.name;
}

class Picking : public View3d, public ::testing::WithParamInterface<PickCase> {};

TEST_P(Picking, TheLeadersPickIsItsSelectionAndEveryViewAndTreeShowsIt) {
  for (const Pick3d& pick : GetParam().picks) {
    Pick(pick.path, pick.modifiers);
    const std::vector<std::string>& expected = pick.selected;
    EXPECT_THAT(State("leader").selection, UnorderedElementsAreArray(expected)) << pick.path;
    for (const std::string& participant : kParticipants) {
      EXPECT_THAT(View(participant).HighlightedParts(), ElementsAreArray(expected))
          << participant << " after " << pick.path;
      EXPECT_THAT(TreeSelection(participant, "Plate"), ElementsAreArray(expected)) << participant;
      for (const std::string& part : {kBolt, kBolt2, kWasher}) {
        const bool selected = std::find(expected.begin(), expected.end(), part) != expected.end();
        EXPECT_EQ(TintAt(participant, part), selected ? Tint::Selected : Tint::Other)
            << participant << " " << part;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Clicks, Picking,
    ::testing::Values(PickCase{"AClickSelectsThePart", {{kBolt, Qt::NoModifier, {kBolt}}}},
                      PickCase{
                          "AnotherClickReplacesIt",
                          {{kBolt, Qt::NoModifier, {kBolt}}, {kWasher, Qt::NoModifier, {kWasher}}}},
                      PickCase{"CtrlAddsAndTakesAway",
                               {{kBolt, Qt::NoModifier, {kBolt}},
                                {kWasher, Qt::ControlModifier, {kBolt, kWasher}},
                                {kBolt2, Qt::ControlModifier, {kBolt, kBolt2, kWasher}},
                                {kBolt, Qt::ControlModifier, {kBolt2, kWasher}}}},
                      PickCase{"TheBackgroundClears",
                               {{kBolt2, Qt::NoModifier, {kBolt2}},
                                {"", Qt::ControlModifier, {kBolt2}},
                                {"", Qt::NoModifier, {}}}}),
    [](const ::testing::TestParamInfo<PickCase>& iInfo) { return iInfo.param.name; });

TEST_F(View3d, AnAssemblySelectedInTheTreeHighlightsAllItsParts) {
  Click("leader", "Plate", "Plate/Bolted_plate");
  const std::vector<std::string> parts{kBase,
                                       kBolt,
                                       kBolt2,
                                       kBolt3,
                                       "Plate/Bolted_plate/Bolt#4",
                                       "Plate/Bolted_plate/Bolt_M6_long",
                                       "Plate/Bolted_plate/Washer",
                                       "Plate/Bolted_plate/Washer#2"};
  for (const std::string& participant : kParticipants)
    EXPECT_THAT(View(participant).HighlightedParts(), ElementsAreArray(parts)) << participant;
  // A part of the assembly selected as well stays highlighted when the
  // assembly goes.
  Click("leader", "Plate", kBolt3, Qt::ControlModifier);
  Click("leader", "Plate", "Plate/Bolted_plate", Qt::ControlModifier);
  for (const std::string& participant : kParticipants)
    EXPECT_THAT(View(participant).HighlightedParts(), ElementsAreArray({kBolt3})) << participant;
}

TEST_F(View3d, TheUIActivePartHasAHighlightOfItsOwnInEveryView) {
  // Selected too by the first click: its own highlight shows all the same.
  DoubleClick("leader", "Plate", kBolt);
  for (const std::string& participant : kParticipants) {
    EXPECT_THAT(View(participant).UIActiveParts(), ElementsAreArray({kBolt})) << participant;
    EXPECT_THAT(View(participant).HighlightedParts(), ElementsAreArray({kBolt})) << participant;
    EXPECT_EQ(TintAt(participant, kBolt), Tint::UIActive) << participant;
    EXPECT_EQ(TintAt(participant, kBolt2), Tint::Other) << participant;
  }
  // Another one: the first has its own colour again, and neither is selected.
  Run("leader edit " + kBolt2 + "\nleader select-clear\n");
  for (const std::string& participant : kParticipants) {
    EXPECT_THAT(View(participant).UIActiveParts(), ElementsAreArray({kBolt2})) << participant;
    EXPECT_THAT(View(participant).HighlightedParts(), IsEmpty()) << participant;
    EXPECT_EQ(TintAt(participant, kBolt), Tint::Other) << participant;
    EXPECT_EQ(TintAt(participant, kBolt2), Tint::UIActive) << participant;
  }
}

bool Near(const vel::Camera& iA, const vel::Camera& iB) {
  const auto close = [](const std::array<double, 3>& iP, const std::array<double, 3>& iQ) {
    for (int i = 0; i < 3; ++i)
      if (std::abs(iP[i] - iQ[i]) > 1e-6 * (1 + std::abs(iQ[i]))) return false;
    return true;
  };
  return close(iA.eye, iB.eye) && close(iA.target, iB.target) && close(iA.up, iB.up) &&
         iA.projection == iB.projection && std::abs(iA.scale - iB.scale) <= 1e-6 * iB.scale;
}

TEST_F(View3d, ObserversFollowTheLeadersViewStopWithOneActionAndComeBackWithOne) {
  const vel::Camera fitted = View("leader").CurrentCamera();
  Drag("leader", {80, 30});
  const vel::Camera first = View("leader").CurrentCamera();
  ASSERT_FALSE(Near(first, fitted));
  for (const char* observer : {"observer1", "observer2"}) {
    EXPECT_TRUE(Near(View(observer).CurrentCamera(), first)) << observer;
    ASSERT_EQ(State(observer).cameras.size(), 1u) << observer;
    EXPECT_EQ(State(observer).cameras[0].camera, vel::EncodeCamera(first)) << observer;
  }
  // observer1 stops: the leader's next turn is on its record, not in its view.
  SetFollowing("observer1", false);
  EXPECT_FALSE(State("observer1").following);
  Drag("leader", {-40, 60});
  const vel::Camera second = View("leader").CurrentCamera();
  ASSERT_FALSE(Near(second, first));
  EXPECT_TRUE(Near(View("observer1").CurrentCamera(), first));
  EXPECT_TRUE(Near(View("observer2").CurrentCamera(), second));
  EXPECT_EQ(State("observer1").cameras[0].camera, vel::EncodeCamera(second));
  // And it comes back to the leader's view.
  SetFollowing("observer1", true);
  EXPECT_TRUE(State("observer1").following);
  EXPECT_TRUE(Near(View("observer1").CurrentCamera(), second));
  // An observer that turns its own view stops following.
  Drag("observer2", {30, 30});
  EXPECT_FALSE(State("observer2").following);
  EXPECT_FALSE(Window("observer2").findChild<QAction*>("follow")->isChecked());
  EXPECT_EQ(Window("observer2").Follow().Text(),
            "You stopped following leader: you look at your own camera.");
  EXPECT_FALSE(Near(View("observer2").CurrentCamera(), second));
  EXPECT_TRUE(Near(View("leader").CurrentCamera(), second));
}

// Every participant's view shows its own camera: the leader's its own, an
// observer's the leader's while it follows and its own when it looks for
// itself, the leader's last again when it follows again.
TEST_F(View3d, EveryViewShowsItsParticipantsCamera) {
  // Ups across the line of sight, as a view keeps them.
  const std::string a = "60 -90 90 60 30 0 0 0.6 0.8 orthographic 150";
  const std::string b = "-60 30 90 60 30 0 0.6 0 0.8 perspective 40";
  const std::string c = "60 30 200 60 30 0 0 1 0 orthographic 90.5";
  const auto expectViews = [this](const std::vector<std::string>& iCameras, const char* iWhen) {
    for (std::size_t i = 0; i < kParticipants.size(); ++i)
      EXPECT_TRUE(Near(View(kParticipants[i]).CurrentCamera(), *vel::DecodeCamera(iCameras[i])))
          << kParticipants[i] << " " << iWhen;
  };
  Run("leader view Plate " + a + "\n");
  expectViews({a, a, a}, "after the leader's view");
  Run("observer1 follow off\nobserver1 view Plate " + b + "\n");
  expectViews({a, b, a}, "after observer1's own view");
  Run("leader view Plate " + c + "\n");
  expectViews({c, b, c}, "after the leader's next view");
  EXPECT_EQ(State("observer1").cameras[0].camera, vel::EncodeCamera(*vel::DecodeCamera(c)));
  Run("observer1 follow on\n");
  expectViews({c, c, c}, "once observer1 follows again");
}

// A camera that every check lets through but that OpenCASCADE cannot pick
// with: a click on any view says so in its window, and the view goes on.
TEST_F(View3d, WhatOpenCascadeFailsToDoIsToldAndTheViewGoesOn) {
  Run("leader view Plate 100 0 0 0 0 0 0 0 1 orthographic 1e300\n");
  for (const std::string& participant : kParticipants) {
    ModelView& view = View(participant);
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, view.rect().center());
    Settle();
    const NoticeBanner& banner = Window(participant).Error();
    EXPECT_TRUE(banner.isVisible()) << participant;
    EXPECT_EQ(banner.Title(), "3D view") << participant;
    EXPECT_THAT(banner.Message().toStdString(),
                ::testing::StartsWith("Plate: the 3D view cannot pick (OpenCASCADE: "))
        << participant;
  }
  const std::string sane = "60 30 200 60 30 0 0 1 0 orthographic 150";
  Run("leader view Plate " + sane + "\n");
  for (const std::string& participant : kParticipants) {
    EXPECT_TRUE(Near(View(participant).CurrentCamera(), *vel::DecodeCamera(sane))) << participant;
    EXPECT_GT(TonesOf(View(participant).Picture()), 50u) << participant << ": the model is drawn";
  }
  Pick(kWasher, Qt::NoModifier);
  EXPECT_THAT(State("leader").selection, ElementsAreArray({kWasher}));
}

// A double click on a part edits it, as in the tree: the first click has
// selected it, the second makes it UI-active everywhere.
TEST_F(View3d, ADoubleClickOnAPartEditsIt) {
  ModelView& view = View("leader");
  const QPoint at = Centre("leader", kBolt2);
  QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, at);
  QTest::mouseDClick(&view, Qt::LeftButton, Qt::NoModifier, at);
  Settle();
  for (const std::string& participant : kParticipants) {
    EXPECT_EQ(State(participant).uiActive, kBolt2) << participant;
    EXPECT_THAT(State(participant).selection, ElementsAreArray({kBolt2})) << participant;
    EXPECT_THAT(View(participant).UIActiveParts(), ElementsAreArray({kBolt2})) << participant;
  }
}

// View > Fit all shows the whole model again, View > Reset the view looks
// from where the view first looked: the leader's camera, which the
// observers follow; an observer's own is its own.
TEST_F(View3d, FitAllAndResetTheViewFromTheViewMenu) {
  const vel::Camera first = View("leader").CurrentCamera();
  const auto trigger = [this](const std::string& iParticipant, const char* iAction) {
    Window(iParticipant).findChild<QAction*>(iAction)->trigger();
    QTest::qWait(80);
    Settle();
  };
  Run("leader view Plate 60 30 400 60 30 0 0 1 0 orthographic 20\n");
  ASSERT_FALSE(View("leader").rect().contains(Centre("leader", kBase)) &&
               View("leader").rect().contains(Centre("leader", kWasher)));
  trigger("leader", "fitAll");
  for (const std::string& participant : kParticipants)
    for (const std::string& part : {kBase, kBolt, kWasher})
      EXPECT_TRUE(View(participant).rect().contains(Centre(participant, part)))
          << participant << " " << part;
  trigger("leader", "resetView");
  for (const std::string& participant : kParticipants)
    EXPECT_TRUE(Near(View(participant).CurrentCamera(), first)) << participant;
  trigger("observer1", "fitAll");
  EXPECT_FALSE(State("observer1").following);
  EXPECT_TRUE(State("observer2").following);
}

TEST_F(View3d, TheLeaderHasNoFollowAction) {
  EXPECT_FALSE(Window("leader").findChild<QAction*>("follow")->isVisible());
  EXPECT_TRUE(Window("observer1").findChild<QAction*>("follow")->isChecked());
}

// A large model's views are made a piece at a time, each saying how far it
// is, while the windows go on; then drawn.
class StudioLargeModel : public StudioTest {};

TEST_F(StudioLargeModel, EachViewSaysHowFarItIsMadeAndTheWindowsGoOn) {
  Run("load " MODELS "/rack.step\nstart\nleader open rack\n");
  ModelView* view = Document("observer2", "rack").View();
  ASSERT_TRUE(view);
  ASSERT_FALSE(view->Ready());
  EXPECT_EQ(view->Frames(), 0u);
  EXPECT_THAT(view->Making().toStdString(),
              ::testing::MatchesRegex("Drawing rack: .* of 10,000 parts"));
  const QString first = view->Making();
  // The windows answer meanwhile: the leader's click reaches every tree.
  Click("leader", "rack", "rack/Rack/Tray.1/Cell.2");
  EXPECT_EQ(TreeSelection("observer2", "rack"),
            std::vector<std::string>{"rack/Rack/Tray.1/Cell.2"});
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->Making() != first; }, 30000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return studio->ViewsReady(); }, 60000));
  EXPECT_EQ(view->Making(), "");
  EXPECT_GT(TonesOf(view->Picture()), 50u);
  EXPECT_GT(view->Frames(), 0u);
  EXPECT_THAT(view->HighlightedParts(), ElementsAreArray({"rack/Rack/Tray.1/Cell.2"}));
}

// The program itself plays the co-review over the sample STEP files: every
// window's picture after each step shows its 3D view drawn.
TEST(StudioPictures3d, ACoReviewOverStepDocumentsDrawsEveryViewInThePictures) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  QProcess studio;
  studio.setProcessChannelMode(QProcess::MergedChannels);
  studio.start(COREVIEW_STUDIO,
               {"run", MODELS "/co-review.review", "--screenshots", folder.path()});
  ASSERT_TRUE(studio.waitForFinished(120000));
  ASSERT_EQ(studio.exitCode(), 0) << studio.readAll().toStdString();
  const QStringList pictures = QDir(folder.path()).entryList({"*.png"});
  ASSERT_FALSE(pictures.isEmpty());
  bool highlighted = false;
  for (const QString& name : pictures) {
    const QImage picture(folder.filePath(name));
    ASSERT_FALSE(picture.isNull()) << name.toStdString();
    std::set<QRgb> tones;
    int selected = 0;
    for (int y = 0; y < picture.height(); y += 2)
      for (int x = 0; x < picture.width(); x += 2) {
        const QColor colour = picture.pixelColor(x, y);
        tones.insert(colour.rgb());
        if (TintOf(colour) == Tint::Selected) ++selected;
      }
    EXPECT_GT(tones.size(), 100u) << name.toStdString();
    // The observers' 3D views highlight the leader's selection.
    if (name.contains("observer") && selected > 50) highlighted = true;
  }
  EXPECT_TRUE(highlighted);
}

}  // namespace
}  // namespace studio::testing
