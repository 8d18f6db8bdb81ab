// The 3D view of a STEP document, as a person uses it on a display: drawn
// shaded and fitted, a click on a part is the leader's selection and every
// observer's view highlights it with its tree, and the UI-active part has a
// highlight of its own. What the views show is read from their scenes and
// from the pixels they draw.
#include <gmock/gmock.h>

#include <QImage>
#include <QTest>

#include <set>
#include <string>
#include <vector>

#include "ModelView.h"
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
  if (g > r + 60 && b > r + 60) return Tint::Selected;
  if (r > g + 60 && b > g + 60) return Tint::UIActive;
  return Tint::Other;
}

class View3d : public StudioTest {
 protected:
  void SetUp() override {
    Run("load " MODELS "/bolted-plate.step as Plate\nstart\nleader open Plate\n");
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
    std::set<QRgb> tones;
    for (int y = 0; y < picture.height(); y += 2)
      for (int x = 0; x < picture.width(); x += 2) tones.insert(picture.pixel(x, y));
    EXPECT_GT(tones.size(), 50u) << participant;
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

}  // namespace
}  // namespace studio::testing
