// The selection set: order, membership by value for paths, and one
// notification of the changes made since the last publish.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/FrameFixture.h"
#include "vel/VELCSO.h"
#include "vel/VELFrmEditor.h"
#include "vel/VELPathElement.h"

namespace {

using vel::testing::FrameFixture;

std::vector<std::string> Identifiers(const VELListPtrVELBaseUnknown& iList) {
  std::vector<std::string> identifiers;
  for (VELBaseUnknown* object : iList)
    identifiers.push_back(object->IsAKindOf("VELPathElement")
                              ? static_cast<VELPathElement*>(object)->Identifier()
                              : std::string("<") + object->IsA() + ">");
  return identifiers;
}

class Listener final : public VELEventSubscriber {
 public:
  void OnChange(VELCallbackInfo, void*, VELNotification* iNotification, VELSubscriberData,
                VELCallback) {
    auto* change = static_cast<VELCSOChangeNotification*>(iNotification);
    added.push_back(Identifiers(change->AddedObjects));
    removed.push_back(Identifiers(change->RemovedObjects));
  }
  std::vector<std::vector<std::string>> added;
  std::vector<std::vector<std::string>> removed;
};

class SelectionSetTest : public FrameFixture {
 protected:
  SelectionSetTest() {
    Open("Bracket");
    set = VELFrmEditor::GetCurrentEditor()->GetCSO();
    AddCallback(&listener, set, VELCSOChangeNotification::ClassName(), &Listener::OnChange, nullptr);
  }

  void Add(const std::string& iIdentifier, int iNotify) {
    VELPathElement* path = NewPath(iIdentifier);
    set->AddElement(path, iNotify);
    path->Release();
  }
  void Remove(const std::string& iIdentifier, int iNotify) {
    VELPathElement* path = NewPath(iIdentifier);
    set->RemoveElement(path, iNotify);
    path->Release();
  }
  std::vector<std::string> Members() {
    std::vector<std::string> members;
    set->InitElementList();
    for (VELBaseUnknown* member; (member = set->NextElement());)
      members.push_back(static_cast<VELPathElement*>(member)->Identifier());
    return members;
  }

  VELCSO* set = nullptr;
  Listener listener;
};

TEST_F(SelectionSetTest, ChangesArePublishedTogetherWhenACallPassesOne) {
  Add("Bracket/Body/Pad", 0);
  Add("Bracket/Sketch", 0);
  EXPECT_TRUE(listener.added.empty());
  Add("Bracket/Body", 1);
  ASSERT_EQ(listener.added.size(), 1u);
  EXPECT_EQ(listener.added[0],
            (std::vector<std::string>{"Bracket/Body/Pad", "Bracket/Sketch", "Bracket/Body"}));
  EXPECT_TRUE(listener.removed[0].empty());
  EXPECT_EQ(Members(), (std::vector<std::string>{"Bracket/Body/Pad", "Bracket/Sketch", "Bracket/Body"}));
}

TEST_F(SelectionSetTest, PathsAreMembersByValue) {
  Add("Bracket/Body/Pad", 1);
  Add("Bracket/Body/Pad", 1);  // an equal path is the same member
  EXPECT_EQ(set->GetSize(), 1);
  EXPECT_EQ(listener.added.size(), 1u);
  Remove("Bracket/Body/Pad", 1);  // a new but equal path removes it
  EXPECT_EQ(set->GetSize(), 0);
  ASSERT_EQ(listener.removed.size(), 2u);
  EXPECT_EQ(listener.removed[1], (std::vector<std::string>{"Bracket/Body/Pad"}));
}

TEST_F(SelectionSetTest, WhatComesAndGoesBeforeAPublishIsNoChange) {
  Add("Bracket/Sketch", 1);
  Add("Bracket/Body/Pad", 0);
  Remove("Bracket/Body/Pad", 1);
  EXPECT_EQ(listener.added.size(), 1u);  // the second publish had nothing to say
  EXPECT_EQ(Members(), (std::vector<std::string>{"Bracket/Sketch"}));
}

// A follower that removes, then adds, what the notification lists ends in the
// same order only if the move of a member taken back is announced.
TEST_F(SelectionSetTest, AMemberTakenBackMovesToTheEndAndIsInBothLists) {
  Add("Bracket/Sketch", 0);
  Add("Bracket/Body/Pad", 1);
  Remove("Bracket/Sketch", 0);
  Add("Bracket/Sketch", 1);
  ASSERT_EQ(listener.added.size(), 2u);
  EXPECT_EQ(listener.removed[1], (std::vector<std::string>{"Bracket/Sketch"}));
  EXPECT_EQ(listener.added[1], (std::vector<std::string>{"Bracket/Sketch"}));
  EXPECT_EQ(Members(), (std::vector<std::string>{"Bracket/Body/Pad", "Bracket/Sketch"}));
}

TEST_F(SelectionSetTest, EmptyRemovesEveryMemberInOrderAndObjectsOfAnyKindCount) {
  Add("Bracket/Body/Pad", 0);
  auto* other = new VELBaseUnknown();
  set->AddElement(other, 0);
  set->AddElement(other, 0);  // the same object once only
  Add("Bracket/Sketch", 1);
  EXPECT_EQ(set->GetSize(), 3);
  set->Empty(1);
  EXPECT_EQ(set->GetSize(), 0);
  ASSERT_EQ(listener.removed.size(), 2u);
  EXPECT_EQ(listener.removed[1],
            (std::vector<std::string>{"Bracket/Body/Pad", "<VELBaseUnknown>", "Bracket/Sketch"}));
  other->Release();
}

TEST_F(SelectionSetTest, CallsAreRecordedWithTheirFlagsWhenAsked) {
  participant->Record().recordSelectionCalls = true;
  Add("Bracket/Sketch", 0);
  set->Empty(1);
  EXPECT_EQ(participant->Record().selection,
            (std::vector<vel::SelectionCall>{{"AddElement", "Bracket/Sketch", 0}, {"Empty", "", 1}}));
}

}  // namespace
