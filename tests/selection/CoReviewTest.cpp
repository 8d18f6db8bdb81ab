// A co-review in embedded mode: one leader, two observers, the module's
// messengers made through its catalogue, and the messages carried as the
// collaboration service carries them.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "SelectionSupport.h"
#include "vel/VELFrmEditor.h"
#include "vel/VELFrmLayout.h"
#include "vel/service/CoReview.h"
#include "vel/service/RunLoop.h"

namespace {

using vel::Participant;
using vel::testing::Holes;
using vel::testing::Ids;
using vel::testing::Members;
using vel::testing::SelectionLibrary;

class CoReviewTest : public ::testing::Test {
 protected:
  CoReviewTest() {
    vel::faults::Reset();
    vel::SetDevelopmentStage(1);
    vel::SetProjectActivationLevel(1);  // read once per process
    vel::SetEnvironmentVariable("UI_COLLABSelection", std::nullopt);
    review.Start();
    Act([&] { OpenShared("Plate"); });
    Act([&] { OpenShared("Bracket"); });
  }
  ~CoReviewTest() override { review.End(); }

  void Act(const std::function<void()>& iAction) { review.Act(leader, iAction); }

  static void OpenShared(const std::string& iDocument) {
    Participant* current = Participant::Current();
    current->nextWindowCollaborated = true;
    current->Layout().OpenWindow(*current->LoadDocument(iDocument));
  }

  // The current participant's current selection set.
  static VELCSO& Set() { return *VELFrmEditor::GetCurrentEditor()->GetCSO(); }

  static void Add(const Ids& iIds) {
    for (std::size_t i = 0; i < iIds.size(); ++i) {
      vel::Entity* entity = Participant::Current()->ResolveOpenEntity(iIds[i]);
      ASSERT_NE(entity, nullptr) << iIds[i];
      auto* path = new VELPathElement(vel::Document::ChainTo(*entity));
      Set().AddElement(path, i + 1 == iIds.size() ? 1 : 0);
      path->Release();
    }
  }
  static void Remove(const Ids& iIds) {
    for (std::size_t i = 0; i < iIds.size(); ++i) {
      vel::Entity* entity = Participant::Current()->ResolveOpenEntity(iIds[i]);
      ASSERT_NE(entity, nullptr) << iIds[i];
      VELPathElement path(vel::Document::ChainTo(*entity));
      Set().RemoveElement(&path, i + 1 == iIds.size() ? 1 : 0);
    }
  }

  // The current document and selection of a participant.
  static std::pair<std::string, Ids> Seen(Participant& iParticipant) {
    vel::CurrentParticipantScope scope(&iParticipant);
    VELFrmEditor* editor = VELFrmEditor::GetCurrentEditor();
    if (!editor) return {"<no editor>", {}};
    return {editor->Document().Name(), Members(*editor->GetCSO())};
  }

  void ExpectObserversSeeTheLeadersSelection(const std::string& iStep) {
    const auto expected = Seen(leader);
    for (Participant* observer : {&first, &second})
      EXPECT_EQ(Seen(*observer), expected) << observer->Name() << " after " << iStep;
  }

  vel::TraceBuffer trace;
  vel::RunLoop loop;
  vel::EmbeddedCoReview review{SelectionLibrary(), loop};
  Participant& leader = review.AddParticipant("leader");
  Participant& first = review.AddParticipant("first");
  Participant& second = review.AddParticipant("second");
};

TEST_F(CoReviewTest, EveryObserverEndsEachStepWithTheLeadersSelectionInOrder) {
  ASSERT_EQ(Seen(first).first, "Bracket");
  const std::vector<std::pair<std::string, std::function<void()>>> steps = {
      {"one added", [] { Add({"Bracket/Body/Pad"}); }},
      {"two more",
       [] {
         Add({"Bracket/Sketch", "Bracket/Body"});
       }},
      {"replaced by three",
       [] {
         Set().Empty(0);
         Add({"Bracket/Body/Pocket", "Bracket/Sketch", "Bracket/Body/Pad"});
       }},
      {"one removed", [] { Remove({"Bracket/Sketch"}); }},
      {"emptied", [] { Set().Empty(1); }},
      {"to the plate",
       [] {
         VELFrmLayout& layout = Participant::Current()->Layout();
         layout.SetCurrentWindow(layout.FindWindow("Plate"));
       }},
      {"fifty-five holes", [] { Add(Holes(1, 55)); }},
      {"twenty removed", [] { Remove(Holes(10, 20)); }},
      {"removed and added together",
       [] {
         Remove({"Plate/Hole1", "Plate/Hole55"});
         Add(Holes(56, 3));
       }},
      {"replaced by fifty",
       [] {
         Set().Empty(0);
         Add(Holes(11, 50));
       }},
      {"back to the bracket",
       [] {
         VELFrmLayout& layout = Participant::Current()->Layout();
         layout.SetCurrentWindow(layout.FindWindow("Bracket"));
         Add({"Bracket/Sketch"});
       }},
  };
  for (const auto& [name, step] : steps) {
    Act(step);
    ExpectObserversSeeTheLeadersSelection(name);
  }
  EXPECT_EQ(Seen(leader), (std::pair<std::string, Ids>{"Bracket", {"Bracket/Sketch"}}));
}

TEST_F(CoReviewTest, ASynchronizationBringsBackAnObserverThatWentItsOwnWay) {
  Act([] { Add({"Bracket/Body/Pad", "Bracket/Sketch"}); });
  {
    vel::CurrentParticipantScope scope(&first);
    Set().Empty(1);
  }
  review.Sync();
  ExpectObserversSeeTheLeadersSelection("a synchronization");
}

TEST_F(CoReviewTest, AnObserverJoiningLateGetsTheCurrentSelection) {
  Act([] { Add({"Bracket/Sketch", "Bracket/Body/Pad"}); });
  Participant& late = review.Join("late");
  EXPECT_EQ(Seen(late), Seen(leader));
}

TEST_F(CoReviewTest, ASelectionInAPrivateWindowReachesNoObserver) {
  Act([] { Add({"Bracket/Body/Pad"}); });
  // The first observer has the document open by itself: it could resolve the
  // leader's paths if they travelled.
  review.Act(first, [] { OpenShared("Gearbox"); });
  leader.Record().recordSentMessages = true;
  Act([] {
    Participant::Current()->nextWindowCollaborated = false;
    Participant::Current()->Layout().OpenWindow(*Participant::Current()->LoadDocument("Gearbox"));
    Add({"Gearbox/Shaft", "Gearbox/Housing/Cover"});
  });
  review.Sync();
  ASSERT_FALSE(leader.Record().sent.empty());
  for (const vel::SentMessage& message : leader.Record().sent) {
    EXPECT_EQ(message.bytes.find("Gearbox"), std::string::npos) << message.messenger;
    EXPECT_EQ(message.bytes.find("Shaft"), std::string::npos) << message.messenger;
    EXPECT_EQ(message.bytes.find("Cover"), std::string::npos) << message.messenger;
  }
  for (Participant* observer : {&first, &second}) {
    vel::CurrentParticipantScope scope(observer);
    for (VELFrmWindow* window : observer->Layout().GetWindowList(0, 0)) {
      for (const std::string& member : Members(*window->GetEditor().GetCSO()))
        EXPECT_EQ(member.find("Gearbox"), std::string::npos) << observer->Name();
    }
  }
  // Nor is the observers' shared selection touched: they keep the one the
  // leader left in its shared window.
  for (Participant* observer : {&first, &second}) {
    vel::CurrentParticipantScope scope(observer);
    VELFrmWindow* bracket = observer->Layout().FindWindow("Bracket");
    ASSERT_NE(bracket, nullptr) << observer->Name();
    EXPECT_EQ(Members(*bracket->GetEditor().GetCSO()), std::vector<std::string>{"Bracket/Body/Pad"})
        << observer->Name();
  }
}

}  // namespace
