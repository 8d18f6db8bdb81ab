// Path elements: the one object of an entity's path, shared by everyone who
// asks for it while it lives, and new objects for any other chain.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/FrameFixture.h"
#include "vel/VELCSO.h"
#include "vel/VELFrmEditor.h"
#include "vel/VELPathElement.h"
#include "vel/VELcoMessengerAdapter.h"
#include "vel/frame/Document.h"
#include "vel/frame/ObjectModel.h"

namespace {

using Chain = std::vector<const vel::Entity*>;

// A document of its own, out of any frame, with a chain longer than a path
// element keeps in itself.
class PathElementTest : public ::testing::Test {
 protected:
  const vel::Entity& At(const char* iIdentifier) {
    const vel::Entity* entity = document->Resolve(iIdentifier);
    EXPECT_NE(entity, nullptr) << iIdentifier;
    return *entity;
  }
  Chain ChainOf(std::initializer_list<const char*> iIdentifiers) {
    Chain chain;
    for (const char* identifier : iIdentifiers) chain.push_back(&At(identifier));
    return chain;
  }

  std::unique_ptr<vel::Document> document = std::make_unique<vel::Document>(
      vel::DocumentDefinition{"Deep", "Part", {"Body/Pad", "Sketch", "Tree/Branch/Twig/Leaf"}});
  const long objects = vel::LiveObjectCount();
};

struct ChainCase {
  const char* name;
  std::vector<const char*> chain;
  bool shared;  // the chain of an entity's path
};

void PrintTo(const ChainCase& iCase, std::ostream* oStream) {
  *oStream << iCase.name;
}

class OfTest : public PathElementTest, public ::testing::WithParamInterface<ChainCase> {};

TEST_P(OfTest, AnEntityPathIsOneObjectWhileItLivesAnyOtherChainANewOne) {
  const ChainCase& c = GetParam();
  Chain chain;
  for (const char* identifier : c.chain) chain.push_back(&At(identifier));
  VELPathElement* first = VELPathElement::Of(chain);
  VELPathElement* second = VELPathElement::Of(chain);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first == second, c.shared);
  EXPECT_EQ(vel::LiveObjectCount() - objects, c.shared ? 1 : 2);
  EXPECT_TRUE(std::ranges::equal(second->Chain(), chain));
  first->Release();
  second->Release();
  EXPECT_EQ(vel::LiveObjectCount(), objects);
  // Once the last holder let it go, the entity's path is made anew.
  VELPathElement* again = VELPathElement::Of(chain);
  EXPECT_TRUE(std::ranges::equal(again->Chain(), chain));
  EXPECT_EQ(vel::LiveObjectCount() - objects, 1);
  again->Release();
}

INSTANTIATE_TEST_SUITE_P(
    Table, OfTest,
    ::testing::Values(ChainCase{"root_to_leaf", {"Deep", "Deep/Body", "Deep/Body/Pad"}, true},
                      ChainCase{"the_root_alone", {"Deep"}, true},
                      ChainCase{"longer_than_kept_inside",
                                {"Deep", "Deep/Tree", "Deep/Tree/Branch", "Deep/Tree/Branch/Twig",
                                 "Deep/Tree/Branch/Twig/Leaf"},
                                true},
                      ChainCase{"from_below_the_root", {"Deep/Body", "Deep/Body/Pad"}, false},
                      ChainCase{"a_level_left_out", {"Deep", "Deep/Body/Pad"}, false},
                      ChainCase{
                          "not_parent_and_child", {"Deep", "Deep/Body", "Deep/Sketch"}, false},
                      ChainCase{"empty", {}, false}),
    [](const ::testing::TestParamInfo<ChainCase>& iInfo) { return iInfo.param.name; });

// Whoever holds the entity's path counts on its chain: a path given another
// chain is no longer the entity's, nor the other entity's.
TEST_F(PathElementTest, APathGivenAnotherChainIsNoLongerTheEntitysOwn) {
  const Chain pad = ChainOf({"Deep", "Deep/Body", "Deep/Body/Pad"});
  const Chain leaf = ChainOf({"Deep", "Deep/Tree", "Deep/Tree/Branch", "Deep/Tree/Branch/Twig",
                              "Deep/Tree/Branch/Twig/Leaf"});
  VELPathElement* changed = VELPathElement::Of(pad);
  *changed = VELPathElement(leaf);
  EXPECT_EQ(changed->Identifier(), "Deep/Tree/Branch/Twig/Leaf");
  VELPathElement* padAgain = VELPathElement::Of(pad);
  VELPathElement* leafOwn = VELPathElement::Of(leaf);
  EXPECT_NE(padAgain, changed);
  EXPECT_NE(leafOwn, changed);
  EXPECT_EQ(padAgain->Identifier(), "Deep/Body/Pad");
  for (VELPathElement* path : {changed, padAgain, leafOwn}) path->Release();
  EXPECT_EQ(vel::LiveObjectCount(), objects);
}

// A chain kept in the element and one kept apart read the same, whatever
// length a path had before it was given another: every pair of lengths on
// both sides of what an element keeps in itself.
TEST_F(PathElementTest, AnyLengthReadsBackAfterAnyOther) {
  const Chain longest = ChainOf({"Deep", "Deep/Tree", "Deep/Tree/Branch", "Deep/Tree/Branch/Twig",
                                 "Deep/Tree/Branch/Twig/Leaf"});
  const auto prefix = [&](std::size_t iLength) {
    return VELPathElement::Entities(longest.data(), iLength);
  };
  const auto expectChain = [&](const VELPathElement& iPath, std::size_t iLength) {
    ASSERT_EQ(iPath.GetSize(), static_cast<int>(iLength));
    for (std::size_t i = 0; i < iLength; ++i)
      EXPECT_EQ(iPath.GetItem(static_cast<int>(i)), longest[i]) << i;
    EXPECT_EQ(iPath.GetItem(static_cast<int>(iLength)), nullptr);
    EXPECT_EQ(iPath.Leaf(), iLength == 0 ? nullptr : longest[iLength - 1]);
    EXPECT_EQ(iPath.Hash(), VELPathElement(prefix(iLength)).Hash());
  };
  for (std::size_t before = 0; before <= longest.size(); ++before) {
    for (std::size_t after = 0; after <= longest.size(); ++after) {
      SCOPED_TRACE(testing::Message() << before << " then " << after);
      VELPathElement path(prefix(before));
      expectChain(path, before);
      path = VELPathElement(prefix(after));
      expectChain(path, after);
      const VELPathElement copy(path);
      expectChain(copy, after);
      EXPECT_TRUE(copy == path);
    }
  }
  EXPECT_EQ(vel::LiveObjectCount(), objects);
}

// A holder may keep the path past its document: the path element goes later
// without reaching for the entity.
TEST_F(PathElementTest, AnEntitysPathMayOutliveItsDocument) {
  const Chain chain = ChainOf({"Deep", "Deep/Sketch"});
  VELPathElement* kept = VELPathElement::Of(chain);
  VELPathElement copy(*kept);
  document.reset();
  // Its chain was found through the entities' parents: it is kept apart now.
  EXPECT_EQ(kept->GetSize(), 2);
  EXPECT_EQ(kept->Chain(), chain);
  EXPECT_EQ(kept->GetItem(0), chain[0]);
  EXPECT_FALSE(kept->IsEntityPath());
  kept->Release();
  EXPECT_EQ(vel::LiveObjectCount() - objects, 1);  // the copy on the stack
}

// The streamer reads an entity's path as the path the sets already hold: two
// sets and a message share one object.
class SharedPathTest : public vel::testing::FrameFixture {};

TEST_F(SharedPathTest, SetsAndTheStreamerShareTheEntitysPath) {
  Open("Gearbox");
  VELCSO* gearbox = VELFrmEditor::GetCurrentEditor()->GetCSO();
  Open("Bracket");
  VELCSO* bracket = VELFrmEditor::GetCurrentEditor()->GetCSO();
  vel::Entity* pad = participant->ResolveOpenEntity("Bracket/Body/Pad");
  const long objects = vel::LiveObjectCount();
  VELPathElement* path = VELPathElement::Of(vel::Document::ChainTo(*pad));
  bracket->AddElement(path, 1);
  gearbox->AddElement(path, 1);
  path->Release();
  EXPECT_EQ(vel::LiveObjectCount() - objects, 1);

  VELListPtrVELPathElement sent;
  sent.Append(path);
  sent.Append(path);
  VELIBBStreamer_var writer;
  VELcoMessengerAdapter::GetAStreamer(writer);
  writer->BeginStream();
  VELcoMessengerAdapter::StreamIdentifiableEntityPathList(writer.Get(), sent, 0);
  int length = 0;
  const char* bytes = writer->EndStream(length);
  VELIBBStreamer_var reader;
  VELcoMessengerAdapter::GetAStreamer(reader);
  reader->BeginUnstream(bytes, length);
  VELListPtrVELPathElement received;
  VELRTCMsgVersionInfo version;
  ASSERT_EQ(
      VELcoMessengerAdapter::UnstreamIdentifiableEntityPathList(reader.Get(), version, received, 0),
      S_OK);
  ASSERT_EQ(received.Size(), 2);
  bracket->InitElementList();
  EXPECT_EQ(received[1], bracket->NextElement());
  EXPECT_EQ(received[2], received[1]);
  reader = VELIBBStreamer_var();
  writer = VELIBBStreamer_var();
  EXPECT_EQ(vel::LiveObjectCount() - objects, 1);
  // Without a listener, the members that leave are still let go.
  bracket->Empty(1);
  gearbox->Empty(1);
  EXPECT_EQ(vel::LiveObjectCount(), objects);
}

}  // namespace
