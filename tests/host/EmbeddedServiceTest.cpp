// The embedded collaboration service as coreview uses it: every participant
// is set up before it takes part, each role is restricted from the start to
// the end of the co-review, a private space stays private, and documents are
// shared right after the window that opened them. Each test runs in a process of its own, with the
// module loaded as the frame loads it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vel/VELCommandHeader.h"
#include "vel/VELFrmEditor.h"
#include "vel/VELFrmLayout.h"
#include "vel/VELPathElement.h"
#include "vel/frame/ObjectModel.h"
#include "vel/frame/Settings.h"
#include "vel/service/CoReview.h"
#include "vel/service/CoReviewRules.h"

namespace vel {
namespace {

class EmbeddedServiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const vel::Status loaded = LoadModule("VELAfrCollab");
    ASSERT_TRUE(loaded) << loaded.Why();
    SetProjectActivationLevel(1);
  }

  EmbeddedServiceTest() { EXPECT_TRUE(library.LoadDirectory(ResourceDirectory() / "documents")); }

  void Open(Participant& iParticipant, const std::string& iDocument) {
    review.Act(iParticipant, [&] {
      iParticipant.nextWindowCollaborated = true;
      iParticipant.Layout().OpenWindow(*iParticipant.LoadDocument(iDocument));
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

TEST_F(EmbeddedServiceTest, EachRoleIsRestrictedFromTheStart) {
  Participant& leader = review.AddParticipant("leader");
  Participant& observer = review.AddParticipant("observer1");
  review.Start();
  // Before any window was matched, an observer cannot close a shared window.
  Open(leader, "Bracket");
  EXPECT_EQ(observer.modesInForce, (std::set<unsigned int>{256}));
  review.Act(observer, [&] { observer.FindHeader("FileClose")->StartHeaderCommand(); });
  EXPECT_EQ(observer.Layout().GetWindowList(0, 0).Size(), 1);
  EXPECT_EQ(leader.modesInForce, (std::set<unsigned int>{128}));
  Participant& joiner = review.Join("observer2");
  EXPECT_EQ(joiner.modesInForce, (std::set<unsigned int>{256}));
}

// The collaboration id of a participant's window, or -1.
int IdOf(Participant& iParticipant, const std::string& iWindow) {
  CurrentParticipantScope scope(&iParticipant);
  return rules::WindowIdOf(iParticipant.Layout().FindWindow(iWindow));
}

TEST_F(EmbeddedServiceTest, AForcedSynchronizationLeavesAPrivateWindowPrivate) {
  Participant& leader = review.AddParticipant("leader");
  Participant& observer = review.AddParticipant("observer1");
  review.Start();
  Open(leader, "Bracket");
  review.Act(leader, [&] {
    leader.nextWindowCollaborated = false;
    leader.Layout().OpenWindow(*leader.LoadDocument("Gearbox"));
  });
  review.Sync();
  Participant& joiner = review.Join("observer2");
  EXPECT_EQ(IdOf(leader, "Gearbox"), -1);
  EXPECT_EQ(IdOf(joiner, "Bracket"), IdOf(leader, "Bracket"));
  // Back in the shared window, every observer follows it.
  review.Act(leader,
             [&] { leader.Layout().SetCurrentWindow(leader.Layout().FindWindow("Bracket")); });
  for (Participant* p : {&observer, &joiner})
    EXPECT_EQ(p->Layout().GetCurrentWindow()->GetName(), "Bracket") << p->Name();
}

std::vector<std::string> Selection(Participant& iParticipant) {
  CurrentParticipantScope scope(&iParticipant);
  std::vector<std::string> selection;
  VELCSO* set = VELFrmEditor::GetCurrentEditor()->GetCSO();
  set->InitElementList();
  for (VELBaseUnknown* member; (member = set->NextElement());)
    selection.push_back(static_cast<VELPathElement*>(member)->Identifier());
  return selection;
}

void Select(Participant& iParticipant, const std::string& iIdentifier) {
  VELCSO* set = VELFrmEditor::GetCurrentEditor()->GetCSO();
  auto* path = new VELPathElement(Document::ChainTo(*iParticipant.ResolveOpenEntity(iIdentifier)));
  set->Empty(0);
  set->AddElement(path, 1);
  path->Release();
}

TEST_F(EmbeddedServiceTest, ASelectionInAPrivateWindowLeavesTheObserversOnTheSharedOne) {
  Participant& leader = review.AddParticipant("leader");
  Participant& observer = review.AddParticipant("observer1");
  review.Start();
  Open(leader, "Bracket");
  review.Act(leader, [&] { Select(leader, "Bracket/Body/Pad.1"); });
  review.Act(leader, [&] {
    leader.nextWindowCollaborated = false;
    leader.Layout().OpenWindow(*leader.LoadDocument("Gearbox"));
  });
  const long received = observer.Record().messagesReceived;
  review.Act(leader, [&] { Select(leader, "Gearbox/Housing"); });
  EXPECT_EQ(observer.Record().messagesReceived, received);
  review.Act(leader,
             [&] { leader.Layout().SetCurrentWindow(leader.Layout().FindWindow("Bracket")); });
  EXPECT_EQ(Selection(observer), (std::vector<std::string>{"Bracket/Body/Pad.1"}));
  EXPECT_EQ(Selection(observer), Selection(leader));
}

// The wire knows a messenger's own class name by where it is kept; a name
// kept anywhere else, in a buffer that then holds another, is read for what
// it says each time.
TEST_F(EmbeddedServiceTest, EachMessageReachesTheMessengerItNamesWhereverTheNameIsKept) {
  Participant& leader = review.AddParticipant("leader");
  Participant& observer = review.AddParticipant("observer1");
  review.Start();
  Open(leader, "Bracket");
  leader.Record().recordSentMessages = true;
  review.Act(leader, [&] { leader.Context().SetWorkbenchName("PartDesign"); });
  review.Act(leader, [&] { Select(leader, "Bracket/Body/Pad.1"); });
  review.Act(leader, [&] { leader.Context().SetWorkbenchName("Drafting"); });
  const std::vector<SentMessage> sent = leader.Record().sent;
  ASSERT_EQ(sent.size(), 3u);
  review.Act(leader, [&] { Select(leader, "Bracket/Body/Pocket.2"); });
  ASSERT_EQ(Selection(observer), (std::vector<std::string>{"Bracket/Body/Pocket.2"}));

  // One buffer, one length, three names in turn.
  std::string name = sent[0].messenger;
  for (const SentMessage& message : sent) {
    ASSERT_EQ(message.messenger.size(), name.size());
    name.replace(0, name.size(), message.messenger);
    review.Act(leader, [&] { leader.Send(name, message.bytes); });
  }
  EXPECT_EQ(Selection(observer), (std::vector<std::string>{"Bracket/Body/Pad.1"}));
  EXPECT_EQ(observer.Context().GetWorkbenchName().Str(), "Drafting");
}

TEST_F(EmbeddedServiceTest, OneActionMayOpenSeveralSharedWindows) {
  Participant& leader = review.AddParticipant("leader");
  Participant& observer = review.AddParticipant("observer1");
  review.Start();
  review.Act(leader, [&] {
    leader.nextWindowCollaborated = true;
    leader.Layout().OpenWindow(*leader.LoadDocument("Bracket"));
    leader.Layout().OpenWindow(*leader.LoadDocument("Gearbox"));
    leader.Layout().SetCurrentWindow(leader.Layout().FindWindow("Bracket"));
  });
  for (const char* window : {"Bracket", "Gearbox"})
    EXPECT_EQ(IdOf(observer, window), IdOf(leader, window)) << window;
  EXPECT_EQ(observer.Layout().GetCurrentWindow()->GetName(), "Bracket");
}

}  // namespace
}  // namespace vel
