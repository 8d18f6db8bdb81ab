// A co-review in one process, with the module loaded as the frame loads it: a
// leader and two observers. What the leader does to its workbench and its
// UI-active object, and the activate commands it runs, reach both observers;
// the command restrictions of each role hold during the co-review and are
// gone once it has ended and a window is activated. The switches are on
// (project level 1) for the whole process.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "support/FrameFixture.h"
#include "vel/VELAfrFrameLayoutServices.h"
#include "vel/VELCommandHeader.h"
#include "vel/VELFrmEditor.h"
#include "vel/VELFrmLayout.h"
#include "vel/VELPathElement.h"
#include "vel/VELWorkbench.h"
#include "vel/frame/ObjectModel.h"
#include "vel/frame/Settings.h"
#include "vel/service/CoReview.h"
#include "vel/service/RunLoop.h"

namespace {

using Modes = std::set<unsigned int>;

class EndToEndTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const vel::Status loaded = vel::LoadModule("VELAfrCollab");
    ASSERT_TRUE(loaded) << loaded.Why();
  }

  EndToEndTest() : review(vel::testing::SampleLibrary(), runLoop) {
    vel::faults::Reset();
    vel::SetProjectActivationLevel(1);
    leader = &review.AddParticipant("leader");
    observers = {&review.AddParticipant("observer1"), &review.AddParticipant("observer2")};
    for (vel::Participant* participant : review.Participants())
      participant->workshops = {"Assembly Design"};
    review.Start();
    review.Act(*leader, [&] {
      leader->Layout().OpenWindow(*leader->LoadDocument("Gearbox"));
      leader->Layout().OpenWindow(*leader->LoadDocument("Bracket"));
    });
  }

  static VELFrmEditor* EditorOf(vel::Participant& iParticipant) {
    vel::CurrentParticipantScope scope(&iParticipant);
    return VELFrmEditor::GetCurrentEditor();
  }

  static std::string UIActiveOf(vel::Participant& iParticipant) {
    VELFrmEditor* editor = EditorOf(iParticipant);
    return editor ? editor->GetUIActivePath().Identifier() : "<no editor>";
  }

  // The path of an entity of the leader's open documents.
  VELPathElement* LeaderPath(const std::string& iIdentifier) {
    vel::Entity* entity = leader->ResolveOpenEntity(iIdentifier);
    EXPECT_NE(entity, nullptr) << iIdentifier;
    return new VELPathElement(entity ? vel::Document::ChainTo(*entity)
                                     : std::vector<const vel::Entity*>{});
  }

  static HRESULT Start(vel::Participant& iParticipant, const char* iHeader) {
    vel::CurrentParticipantScope scope(&iParticipant);
    VELCommandHeader* header = VELCommandHeader::GetHeaderFromList(iHeader, 1);
    return header ? header->StartHeaderCommand() : E_UNEXPECTED;
  }

  // Makes the other window of the participant current, as its user does.
  void ActivateOtherWindow(vel::Participant& iParticipant) {
    review.Act(iParticipant, [&] {
      VELFrmLayout& layout = iParticipant.Layout();
      VELListPtrVELFrmWindow windows = layout.GetWindowList(0, 0);
      ASSERT_EQ(windows.Size(), 2);
      layout.SetCurrentWindow(windows[1] == layout.GetCurrentWindow() ? windows[2] : windows[1]);
    });
  }

  vel::RunLoop runLoop;
  vel::EmbeddedCoReview review;
  vel::Participant* leader = nullptr;
  std::vector<vel::Participant*> observers;
};

TEST_F(EndToEndTest, WorkbenchAndWorkshopChangesReachBothObservers) {
  review.Act(*leader, [&] { leader->Context().SetWorkbenchName("Part Design"); });
  for (vel::Participant* observer : observers) {
    EXPECT_EQ(observer->Context().GetWorkbenchName().Str(), "Part Design") << observer->Name();
    EXPECT_EQ(observer->Context().GetWorkshopName().Str(), "") << observer->Name();
  }
  review.Act(*leader, [&] { leader->Context().SetWorkshopName("Assembly Design"); });
  for (vel::Participant* observer : observers) {
    EXPECT_EQ(observer->Context().GetWorkshopName().Str(), "Assembly Design") << observer->Name();
    EXPECT_EQ(observer->Context().GetWorkbenchName().Str(), "Assembly Design") << observer->Name();
  }
  // Applying a change on an observer sends nothing back.
  for (vel::Participant* observer : observers) EXPECT_EQ(observer->Record().messagesSent, 0);
}

TEST_F(EndToEndTest, UIActivationsReachBothObservers) {
  for (const char* identifier : {"Bracket/Body/Pad", "Bracket/Sketch"}) {
    review.Act(*leader, [&] {
      VELPathElement* path = LeaderPath(identifier);
      VELFrmEditor::GetCurrentEditor()->SetUIActiveObject(*path);
      path->Release();
    });
    for (vel::Participant* observer : observers)
      EXPECT_EQ(UIActiveOf(*observer), identifier) << observer->Name();
  }
}

TEST_F(EndToEndTest, ActivateCommandsStartedOnTheLeaderStartOnBothObservers) {
  review.Act(*leader, [&] {
    VELPathElement* pad = LeaderPath("Bracket/Body/Pad");
    VELFrmEditor::GetCurrentEditor()->GetCSO()->AddElement(pad, 1);
    pad->Release();
  });
  review.Act(*leader, [] { new VELFrmActivateCommand(); });  // the frame owns it
  EXPECT_EQ(leader->Record().activateCommands, 1);
  for (vel::Participant* observer : observers) {
    EXPECT_EQ(observer->Record().activateCommands, 1) << observer->Name();
    // The observer's own command acted on its selection, which follows the leader's.
    EXPECT_EQ(UIActiveOf(*observer), "Bracket/Body/Pad") << observer->Name();
  }
}

TEST_F(EndToEndTest, EachRoleHasItsModeInForceUntilTheCoReviewHasEndedAndAWindowIsActivated) {
  review.Act(*leader, [&] { leader->Context().SetWorkbenchName("Part Design"); });
  EXPECT_EQ(leader->modesInForce, (Modes{128}));
  EXPECT_EQ(Start(*leader, "EditObject"), S_OK);
  for (vel::Participant* observer : observers) {
    EXPECT_EQ(observer->modesInForce, (Modes{256})) << observer->Name();
    EXPECT_LT(Start(*observer, "EditObject"), 0) << observer->Name();
  }
  ActivateOtherWindow(*leader);
  EXPECT_EQ(leader->modesInForce, (Modes{128}));
  for (vel::Participant* observer : observers)
    EXPECT_EQ(observer->modesInForce, (Modes{256})) << observer->Name();

  review.End();
  EXPECT_TRUE(leader->modesInForce.empty());
  for (vel::Participant* participant : review.Participants()) {
    ActivateOtherWindow(*participant);
    EXPECT_TRUE(participant->modesInForce.empty()) << participant->Name();
    EXPECT_EQ(Start(*participant, "EditObject"), S_OK) << participant->Name();
  }
}

}  // namespace
