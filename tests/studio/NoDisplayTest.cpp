// Without a display the studio still shows documents read from files: as
// their tree alone, said once in each participant's status bar.
#include <gtest/gtest.h>

#include <QStatusBar>

#include <cstdlib>
#include <string>

#include "StudioFixture.h"

namespace studio::testing {
namespace {

// Made before the studio: no display for this process's 3D views.
struct NoDisplay {
  NoDisplay() { unsetenv("DISPLAY"); }
};

class WithoutDisplay : public NoDisplay, public StudioTest {};

TEST_F(WithoutDisplay, DocumentsFromFilesShowTheirTreeAndTheStatusBarSaysWhyOnce) {
  Run("load " MODELS "/bolted-plate.step as Plate\nload " MODELS
      "/gearbox.step\nstart\nleader open Plate\n");
  for (const char* participant : {"leader", "observer1", "observer2"}) {
    DocumentWindow& window = Document(participant, "Plate");
    EXPECT_EQ(window.View(), nullptr) << participant;
    EXPECT_EQ(window.NoViewBecause(), "no X display (DISPLAY is not set)") << participant;
    EXPECT_EQ(Status(participant).toStdString(),
              "No 3D view, the tree only: no X display (DISPLAY is not set)")
        << participant;
  }
  // The tree works as ever; the next document is not told again.
  Click("leader", "Plate", "Plate/Bolted_plate/Bolt");
  EXPECT_EQ(TreeSelection("observer1", "Plate"),
            std::vector<std::string>{"Plate/Bolted_plate/Bolt"});
  Window("observer1").statusBar()->clearMessage();
  Run("leader open gearbox\n");
  EXPECT_EQ(Document("observer1", "gearbox").View(), nullptr);
  EXPECT_FALSE(Status("observer1").contains("3D")) << Status("observer1").toStdString();
}

}  // namespace
}  // namespace studio::testing
