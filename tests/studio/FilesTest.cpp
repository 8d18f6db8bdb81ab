// STEP files opened as a person opens them: File > Open... (Ctrl+O) and its
// chooser, the read's progress and its cancel, the document opened on every
// participant, and the names that tell a file's document from a sample.
#include <gmock/gmock.h>

#include <QAction>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "NoticeBanner.h"
#include "StudioFixture.h"

namespace studio::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

const std::string kGearbox = MODELS "/gearbox.step";

std::vector<std::string> Titles(ParticipantWindow& iWindow) {
  std::vector<std::string> titles;
  for (DocumentWindow* window : iWindow.Windows())
    titles.push_back(window->windowTitle().toStdString());
  return titles;
}

// The trees alone, without a display's 3D views: what is read is the point.
struct TreesOnly {
  TreesOnly() { unsetenv("DISPLAY"); }
};

class OpeningFiles : public TreesOnly, public StudioTest {
 protected:
  void SetUp() override { Run("start\n"); }
  void PressOpen(const std::string& iParticipant) {
    Focus(iParticipant);
    QTest::keyClick(&Window(iParticipant), Qt::Key_O, Qt::ControlModifier);
    Settle();
  }
};

TEST_F(OpeningFiles, TheChoosersFileIsReadAndOpenedOnEveryParticipant) {
  PressOpen("leader");
  ASSERT_TRUE(Choose("leader", kGearbox));
  ASSERT_TRUE(QTest::qWaitFor([&] { return Window("observer2").FindWindow("gearbox"); }));
  Settle();
  for (const char* participant : {"leader", "observer1", "observer2"})
    EXPECT_THAT(Titles(Window(participant)), ElementsAre("gearbox  (gearbox.step)  [id 1]"))
        << participant;
  EXPECT_THAT(timeline.str(), HasSubstr("> load " + kGearbox + "\n"));
  EXPECT_THAT(timeline.str(), HasSubstr("> leader open gearbox\n"));
  // The menu tells the file's document from the sample of a name alike.
  std::vector<std::string> shown;
  for (QAction* action : Window("leader").findChild<QMenu*>("openMenu")->actions())
    shown.push_back(action->text().toStdString());
  EXPECT_THAT(shown, Contains("gearbox  (gearbox.step)"));
  EXPECT_THAT(shown, Contains("Gearbox"));
  // The same file again: its document opened again, not read again.
  const std::size_t loads = timeline.str().find("> load ");
  PressOpen("leader");
  ASSERT_TRUE(Choose("leader", kGearbox));
  ASSERT_TRUE(QTest::qWaitFor([&] { return Window("leader").FindWindow("gearbox#2"); }));
  EXPECT_EQ(timeline.str().find("> load ", loads + 1), std::string::npos);
}

TEST_F(OpeningFiles, AFileThatCannotBeReadIsToldAndNothingOpens) {
  const std::string file = ::testing::TempDir() + "/studio_not_step.step";
  std::ofstream(file) << "a text, not STEP\n";
  PressOpen("observer1");
  ASSERT_TRUE(Choose("observer1", file));
  ASSERT_TRUE(QTest::qWaitFor([&] { return Window("observer1").Error().isVisible(); }));
  EXPECT_EQ(Window("observer1").Error().Title(), "Document not read");
  EXPECT_THAT(Window("observer1").Error().Message().toStdString(),
              HasSubstr("studio_not_step.step: is not a STEP file"));
  EXPECT_TRUE(Window("observer1").Windows().empty());
}

// A large file: its progress is shown as it is read, and the person may
// cancel it, which leaves nothing read.
TEST_F(OpeningFiles, ALargeFilesReadShowsItsProgressAndCanBeCancelled) {
  PressOpen("leader");
  ASSERT_TRUE(Choose("leader", MODELS "/rack.step"));
  auto* reading = Window("leader").findChild<QProgressDialog*>("reading");
  ASSERT_TRUE(reading);
  ASSERT_TRUE(QTest::qWaitFor([&] { return reading->isVisible(); }, 20000));
  EXPECT_EQ(reading->labelText(), "Reading rack.step...");
  ASSERT_TRUE(QTest::qWaitFor([&] { return reading->value() > 0; }, 20000));
  auto* cancel = reading->findChild<QPushButton*>();
  ASSERT_TRUE(cancel);
  QTest::mouseClick(cancel, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Status("leader").contains("cancelled"); }, 20000));
  EXPECT_EQ(Status("leader"), "Reading rack.step cancelled: nothing was opened");
  EXPECT_EQ(Window("leader").findChild<QProgressDialog*>("reading"), nullptr);
  EXPECT_THAT(review->Documents(), ::testing::Not(Contains("rack")));
  EXPECT_THAT(timeline.str(), ::testing::Not(HasSubstr("> load ")));
}

// A file that names its instances with numbers alone: the tree shows each
// one's product beside it, the entity's name and path as the file has them.
class NumberedInstances : public TreesOnly, public StudioTest {
 protected:
  void SetUp() override {
    std::ifstream in(MODELS "/bolted-plate.step");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An occurrence named in letters named by its id instead: '1','Base'
    // becomes '1','1'.
    static const std::regex kOccurrence(R"(NEXT_ASSEMBLY_USAGE_OCCURRENCE\('(\d+)','[A-Za-z]+')");
    text = std::regex_replace(text, kOccurrence, "NEXT_ASSEMBLY_USAGE_OCCURRENCE('$1','$1'");
    std::ofstream(file) << text;
    Run("load " + file + " as Numbered\nstart\nleader open Numbered\n");
  }
  void TearDown() override { std::remove(file.c_str()); }

  std::string Row(const std::string& iParticipant, const std::string& iPath) {
    return Item(iParticipant, "Numbered", iPath).data().toString().toStdString();
  }

  const std::string file = ::testing::TempDir() + "/studio_numbered.step";
};

TEST_F(NumberedInstances, TheTreeShowsTheProductBesideANumber) {
  for (const char* participant : {"leader", "observer1"}) {
    EXPECT_EQ(Row(participant, "Numbered/Bolted_plate/1"), "1  (Base plate)") << participant;
    EXPECT_EQ(Row(participant, "Numbered/Bolted_plate/2"), "2  (Bolt)") << participant;
    // A name of its own is shown alone.
    EXPECT_EQ(Row(participant, "Numbered/Bolted_plate/Washer"), "Washer") << participant;
  }
  Click("leader", "Numbered", "Numbered/Bolted_plate/2");
  EXPECT_THAT(State("observer1").selection, ElementsAre("Numbered/Bolted_plate/2"));
}

}  // namespace
}  // namespace studio::testing
