// The selection set: order, membership by value for paths, and one
// notification of the changes made since the last publish.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/FrameFixture.h"
#include "vel/VELCSO.h"
#include "vel/VELFrmEditor.h"
#include "vel/VELFrmLayout.h"
#include "vel/VELPathElement.h"
#include "vel/frame/Document.h"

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
    AddCallback(&listener, set, VELCSOChangeNotification::ClassName(), &Listener::OnChange,
                nullptr);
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
  EXPECT_EQ(Members(),
            (std::vector<std::string>{"Bracket/Body/Pad", "Bracket/Sketch", "Bracket/Body"}));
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
  EXPECT_EQ(
      participant->Record().selection,
      (std::vector<vel::SelectionCall>{{"AddElement", "Bracket/Sketch", 0}, {"Empty", "", 1}}));
}

}  // namespace

namespace {

// What a plain ordered list makes of the same calls: the members in order,
// and the changes since the last publish.
struct ListModel {
  std::vector<std::string> members;
  std::vector<std::string> added;
  std::vector<std::string> removed;

  static bool Erase(std::vector<std::string>& ioList, const std::string& iItem) {
    const auto it = std::find(ioList.begin(), ioList.end(), iItem);
    if (it == ioList.end()) return false;
    ioList.erase(it);
    return true;
  }
  void Add(const std::string& iItem) {
    if (std::find(members.begin(), members.end(), iItem) != members.end()) return;
    members.push_back(iItem);
    added.push_back(iItem);
  }
  void Remove(const std::string& iItem) {
    if (!Erase(members, iItem)) return;
    if (!Erase(added, iItem)) removed.push_back(iItem);
  }
};

// A participant whose open document "Many" has iCount entities Group/E<i>,
// and its current selection set.
class ManyMembers {
 public:
  explicit ManyMembers(int iCount) {
    vel::DocumentDefinition many{"Many", "Part", {}};
    for (int i = 0; i < iCount; ++i) many.entities.push_back("Group/E" + std::to_string(i));
    vel::testing::Define(_library, many);
    participant.Layout().OpenWindow(*participant.LoadDocument("Many"));
    set = VELFrmEditor::GetCurrentEditor()->GetCSO();
  }
  // One reference for the caller.
  VELPathElement* Path(int iIndex) {
    return new VELPathElement(vel::Document::ChainTo(
        *participant.ResolveOpenEntity("Many/Group/E" + std::to_string(iIndex))));
  }
  std::vector<std::string> Members() {
    std::vector<std::string> identifiers;
    set->InitElementList();
    for (VELBaseUnknown* member; (member = set->NextElement());)
      identifiers.push_back(static_cast<VELPathElement*>(member)->Identifier());
    return identifiers;
  }

 private:
  vel::DocumentLibrary _library;

 public:
  vel::Participant participant{"leader", _library};
  vel::CurrentParticipantScope scope{&participant};
  VELCSO* set = nullptr;
};

// Hundreds of members, taken out and put back in a long random sequence:
// holes are closed as they pile up and the index is rebuilt, and the set
// must still behave as the plain list does.
TEST(SelectionSetManyMembersTest, ALongSequenceOfChangesMatchesAPlainOrderedList) {
  ManyMembers many(600);
  VELCSO* set = many.set;
  Listener listener;
  AddCallback(&listener, set, VELCSOChangeNotification::ClassName(), &Listener::OnChange, nullptr);
  ListModel model;
  std::mt19937 random(7);
  for (int step = 0; step < 20000; ++step) {
    const int index = static_cast<int>(random() % 600);
    const int action = static_cast<int>(random() % 100);
    // Publishes now and then, empties rarely; adds a little more than it
    // removes, so that the set grows large before it shrinks.
    const int notify = random() % 50 == 0 ? 1 : 0;
    VELPathElement* element = many.Path(index);
    if (action < 55) {
      set->AddElement(element, notify);
      model.Add(element->Identifier());
    } else if (action < 99) {
      set->RemoveElement(element, notify);
      model.Remove(element->Identifier());
    } else {
      set->Empty(notify);
      for (const std::string& member : std::vector<std::string>(model.members))
        model.Remove(member);
    }
    element->Release();
    if (notify == 1 && !(model.added.empty() && model.removed.empty())) {
      ASSERT_FALSE(listener.added.empty()) << "step " << step;
      ASSERT_EQ(listener.added.back(), model.added) << "step " << step;
      ASSERT_EQ(listener.removed.back(), model.removed) << "step " << step;
      model.added.clear();
      model.removed.clear();
    }
    ASSERT_EQ(set->GetSize(), static_cast<int>(model.members.size())) << "step " << step;
    if (step % 1000 == 0) {
      ASSERT_EQ(many.Members(), model.members) << "step " << step;
    }
  }
  EXPECT_EQ(many.Members(), model.members);
  for (int index = 0; index < 600; ++index) {
    VELPathElement* element = many.Path(index);
    const bool member = std::find(model.members.begin(), model.members.end(),
                                  element->Identifier()) != model.members.end();
    EXPECT_EQ(set->Contains(element), member) << index;
    element->Release();
  }
}

// Walking the set while taking out what the walk hands back: the walk goes on
// with the next member even when the holes are closed under it.
TEST(SelectionSetManyMembersTest, AWalkGoesOnInOrderWhileItsMembersAreTakenOut) {
  ManyMembers many(300);
  VELCSO* set = many.set;
  for (int i = 0; i < 300; ++i) {
    VELPathElement* element = many.Path(i);
    set->AddElement(element, 0);
    element->Release();
  }
  const std::vector<std::string> expected = many.Members();
  std::vector<std::string> walked;
  std::vector<std::string> kept;
  set->InitElementList();
  for (VELBaseUnknown* member; (member = set->NextElement());) {
    auto* element = static_cast<VELPathElement*>(member);
    walked.push_back(element->Identifier());
    // Two of every three go: the holes soon outnumber the members.
    if (walked.size() % 3 != 0)
      set->RemoveElement(element, 0);
    else
      kept.push_back(element->Identifier());
  }
  EXPECT_EQ(walked, expected);
  EXPECT_EQ(set->GetSize(), 100);
  EXPECT_EQ(many.Members(), kept);
}

}  // namespace

namespace {

std::vector<std::string> Names(int iFirst, int iEnd) {
  std::vector<std::string> names;
  for (int i = iFirst; i < iEnd; ++i) names.push_back("Many/Group/E" + std::to_string(i));
  return names;
}

// Past tens of thousands of members the adds are settled in batches: an add
// equal to a member, or to an add earlier in the same batch, is still no
// change, and whatever comes next sees every add before it.
TEST(SelectionSetManyMembersTest, AddsIntoALargeSetAreSettledBeforeAnythingElse) {
  ManyMembers many(41000);
  VELCSO* set = many.set;
  Listener listener;
  AddCallback(&listener, set, VELCSOChangeNotification::ClassName(), &Listener::OnChange, nullptr);
  const auto add = [&](int iIndex, int iNotify) {
    VELPathElement* element = many.Path(iIndex);
    set->AddElement(element, iNotify);
    element->Release();
  };
  for (int i = 0; i < 40000; ++i) add(i, 0);
  for (int i = 0; i < 100; ++i) add(i * 7, 0);  // equal to adds of the same batch
  add(40000, 1);
  ASSERT_EQ(listener.added.size(), 1u);
  EXPECT_EQ(listener.added[0], Names(0, 40001));
  EXPECT_EQ(set->GetSize(), 40001);

  for (int i = 40001; i < 40051; ++i) add(i, 0);
  for (int i = 0; i < 50; ++i) add(i * 11, 0);  // equal to members
  VELPathElement* taken = many.Path(40010);
  set->RemoveElement(taken, 0);  // added since the publish: leaves no trace
  EXPECT_FALSE(set->Contains(taken));
  taken->Release();
  VELPathElement* kept = many.Path(40011);
  EXPECT_TRUE(set->Contains(kept));
  kept->Release();
  EXPECT_EQ(set->GetSize(), 40050);
  std::vector<std::string> expected = Names(0, 40051);
  std::erase(expected, "Many/Group/E40010");
  EXPECT_EQ(many.Members(), expected);
  add(40051, 1);
  ASSERT_EQ(listener.added.size(), 2u);
  std::vector<std::string> added = Names(40001, 40052);
  std::erase(added, "Many/Group/E40010");  // gone again before the publish
  EXPECT_EQ(listener.added[1], added);
  EXPECT_TRUE(listener.removed[1].empty());
  for (int i = 0; i < 10; ++i) add(40052 + i, 0);
  set->Empty(1);  // what came since the publish leaves no trace
  ASSERT_EQ(listener.added.size(), 3u);
  EXPECT_TRUE(listener.added[2].empty());
  expected.push_back("Many/Group/E40051");
  EXPECT_EQ(listener.removed[2], expected);

  // Adds still queued when the set goes take their references with them.
  for (int i = 0; i < 40000; ++i) add(i, 0);
  for (int i = 0; i < 10; ++i) add(i, 0);
}

}  // namespace
