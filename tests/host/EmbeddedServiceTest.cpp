// The embedded collaboration service as coreview uses it: every participant
// is set up before it takes part, and the end of a co-review leaves no role
// restriction on any side. Each test runs in a process of its own, with the
// module loaded as the frame loads it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vel/VELCommandHeader.h"
#include "vel/VELFrmLayout.h"
#include "vel/run/CoReview.h"
#include "vel/run/ObjectModel.h"
#include "vel/run/Settings.h"

namespace vel {
namespace {

class EmbeddedServiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    ASSERT_TRUE(LoadModule("VELAfrCollab", error)) << error;
    SetProjectActivationLevel(1);
  }

  EmbeddedServiceTest() { library.LoadDirectory(ResourceDirectory() / "documents"); }

  void Open(Participant& iParticipant, const std::string& iDocument) {
    review.Act(iParticipant, [&] {
      iParticipant.nextWindowCollaborated = true;
      iParticipant.Layout().OpenWindow(iParticipant.LoadDocument(iDocument));
    });
  }

  DocumentLibrary library;
  RunLoop runLoop;
  EmbeddedCoReview review{library, runLoop};
};

TEST_F(EmbeddedServiceTest, SetsUpEveryParticipantBeforeItTakesPart) {
  std::vector<std::string> setUp;
  std::vector<int> windowsAtSetup;
  review.SetParticipantSetup([&](Participant& iParticipant) {
    setUp.push_back(iParticipant.Name());
    windowsAtSetup.push_back(iParticipant.Layout().GetWindowList(0, 0).Size());
    iParticipant.workshops.insert("Sketcher");
  });
  Participant& leader = review.AddParticipant("leader");
  review.AddParticipant("observer1");
  review.Start();
  Open(leader, "Bracket");
  review.Act(leader, [&] { leader.Context().SetWorkshopName("Sketcher"); });
  Participant& joiner = review.Join("observer2");

  EXPECT_EQ(setUp, (std::vector<std::string>{"leader", "observer1", "observer2"}));
  EXPECT_EQ(windowsAtSetup, (std::vector<int>{0, 0, 0}));
  // The joiner knew the name as a workshop when the forced synchronization came.
  EXPECT_EQ(joiner.Layout().GetWindowList(0, 0).Size(), 1);
  EXPECT_EQ(joiner.Context().GetWorkshopName().Str(), "Sketcher");
}

TEST_F(EmbeddedServiceTest, TheEndLiftsTheRestrictionsOfBothRoles) {
  Participant& leader = review.AddParticipant("leader");
  Participant& observer = review.AddParticipant("observer1");
  review.Start();
  Open(leader, "Bracket");
  Open(leader, "Gearbox");
  review.Act(leader,
             [&] { leader.Layout().SetCurrentWindow(leader.Layout().FindWindow("Bracket")); });
  ASSERT_EQ(leader.modesInForce, (std::set<unsigned int>{128}));
  ASSERT_EQ(observer.modesInForce, (std::set<unsigned int>{256}));
  ASSERT_FALSE(observer.FindHeader("FileClose")->CanStart());

  review.End();

  EXPECT_TRUE(leader.modesInForce.empty());
  EXPECT_TRUE(observer.modesInForce.empty());
  EXPECT_TRUE(observer.FindHeader("FileClose")->CanStart());
  EXPECT_EQ(observer.Layout().GetWindowList(0, 0).Size(), 2);
}

}  // namespace
}  // namespace vel
