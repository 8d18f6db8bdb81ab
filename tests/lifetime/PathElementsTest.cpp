// Path elements on every receive path of the two messengers that read them:
// whatever the message and wherever its reading fails, once the frame has
// dropped what it was given (the selection emptied, its garbage collected)
// the live objects are those there were before. A leak shows in the count and
// to LeakSanitizer, a double release to AddressSanitizer or as a count below.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "LifetimeFrame.h"
#include "selection/VELAfrCollabSelection.h"
#include "uiactivation/VELAfrCollabUIActivation.h"
#include "vel/VELPathElement.h"
#include "vel/VELcoMessengerAdapter.h"
#include "vel/frame/ObjectModel.h"

namespace {

using vel::testing::LifetimeFrame;
using Ids = std::vector<std::string>;

class PathElementsTest;

struct ReceiveCase {
  std::string name;
  std::function<std::string(PathElementsTest&)> message;
  std::function<void()> fault;  // set up right before the receive
  bool succeeds;
  Ids selectionAfter;  // the selection messenger's cases
};

void PrintTo(const ReceiveCase& iCase, std::ostream* oStream) {
  *oStream << iCase.name;
}

class PathElementsTest : public LifetimeFrame {
 public:
  // Composes a message as a leader's messenger would, in this participant,
  // whose windows are shared.
  class Writer {
   public:
    explicit Writer(PathElementsTest& iFrame) : _frame(iFrame) {
      VELcoMessengerAdapter::GetAStreamer(_streamer);
      _streamer->BeginStream();
    }
    Writer& Int(int iValue) {
      _streamer->StreamInt(iValue);
      return *this;
    }
    Writer& Text(const char* iText) {
      _streamer->StreamString(iText);
      return *this;
    }
    Writer& Path(const std::string& iId) {
      VELPathElement* path = _frame.NewPath(iId);
      VELcoMessengerAdapter::StreamIdentifiableEntityPath(_streamer.Get(), *path, 0);
      path->Release();
      return *this;
    }
    Writer& Paths(const Ids& iIds) {
      VELListPtrVELPathElement list;
      for (const std::string& id : iIds) list.Append(_frame.NewPath(id));
      VELcoMessengerAdapter::StreamIdentifiableEntityPathList(_streamer.Get(), list, 0);
      for (VELPathElement* path : list) path->Release();
      return *this;
    }
    std::string Bytes() {
      int length = 0;
      const char* buffer = _streamer->EndStream(length);
      std::string bytes(buffer, static_cast<std::size_t>(length));
      _streamer->ReleaseStreamBuffer();
      return bytes;
    }

   private:
    PathElementsTest& _frame;
    VELIBBStreamer_var _streamer;
  };

 protected:
  PathElementsTest() {
    // The observer's selection before the message: one member.
    Layout().SetCurrentWindow(bracket);
    Select("Bracket/Sketch");
    trace.Clear();
  }

  // Lets the frame drop what it was given, then counts what lives.
  long LiveAfterTheFrameLetGo() {
    participant->CollectGarbage();
    if (CurrentSet()) CurrentSet()->Empty(1);
    participant->CollectGarbage();
    return vel::LiveObjectCount();
  }

  template <class Messenger>
  void ExpectNoElementLeftOver(const ReceiveCase& iCase, const std::function<void()>& iCheck) {
    const std::string bytes = iCase.message(*this);
    Messenger messenger;
    // The selection the observer had, and every object besides it.
    const long alive = vel::LiveObjectCount() - CurrentSet()->GetSize();
    vel::faults::Reset();
    if (iCase.fault) iCase.fault();
    const HRESULT result = messenger.ReceiveMessage(bytes.data(), static_cast<int>(bytes.size()));
    vel::faults::Reset();
    EXPECT_EQ(SUCCEEDED(result), iCase.succeeds) << std::hex << result;
    iCheck();
    EXPECT_EQ(LiveAfterTheFrameLetGo(), alive);
  }
};

Ids Members(VELCSO& iSet) {
  Ids ids;
  iSet.InitElementList();
  for (VELBaseUnknown* member; (member = iSet.NextElement());)
    ids.push_back(static_cast<VELPathElement*>(member)->Identifier());
  return ids;
}

// Version 0, then the mode and the lists.
std::function<std::string(PathElementsTest&)> Selection(int iMode, const Ids& iFirst,
                                                        const std::optional<Ids>& iSecond = {},
                                                        std::size_t iCut = 0) {
  return [=](PathElementsTest& iFrame) {
    PathElementsTest::Writer writer(iFrame);
    writer.Int(0).Int(iMode).Paths(iFirst);
    if (iSecond) writer.Paths(*iSecond);
    std::string bytes = writer.Bytes();
    return bytes.substr(0, bytes.size() - iCut);
  };
}

std::function<void()> Fail(const char* iOperation, int iNth = 1) {
  return [=] { vel::faults::FailStreamerCall(iOperation, iNth); };
}

const Ids kTwo = {"Bracket/Body/Pad", "Bracket/Body/Pocket"};

class SelectionPathsTest : public PathElementsTest,
                           public ::testing::WithParamInterface<ReceiveCase> {};

TEST_P(SelectionPathsTest, EveryElementReadIsReleasedOnceTheSetLetsGo) {
  ExpectNoElementLeftOver<VELAfrCollabSelection>(
      GetParam(), [this] { EXPECT_EQ(Members(*CurrentSet()), GetParam().selectionAfter); });
}

const ReceiveCase kSelectionCases[] = {
    {"Replaced", Selection(1, kTwo), nullptr, true, kTwo},
    {"RemovedAndAdded", Selection(0, {"Bracket/Sketch"}, kTwo), nullptr, true, kTwo},
    {"AddedTwiceOver",
     Selection(0, {}, {{"Bracket/Body/Pad", "Bracket/Body/Pad"}}),
     nullptr,
     true,
     {"Bracket/Sketch", "Bracket/Body/Pad"}},
    {"ModeOutOfRangeRemovesTheFirstList",
     Selection(2, {"Bracket/Sketch", "Bracket/Body/Pad"}),
     nullptr,
     true,
     {}},
    {"FirstListUnreadable",
     Selection(1, kTwo),
     Fail("UnstreamIdentifiableEntityPathList"),
     false,
     {"Bracket/Sketch"}},
    {"SecondListUnreadable",
     Selection(0, {"Bracket/Sketch"}, kTwo),
     Fail("UnstreamIdentifiableEntityPathList", 2),
     false,
     {"Bracket/Sketch"}},
    {"SecondListCutShort",
     Selection(0, {"Bracket/Sketch"}, kTwo, 3),
     nullptr,
     false,
     {"Bracket/Sketch"}},
    {"ModeUnreadable", Selection(1, kTwo), Fail("UnstreamInt", 2), false, {"Bracket/Sketch"}},
    {"EndUnstreamFailsAfterAGoodBody", Selection(1, kTwo), Fail("EndUnstream"), true, kTwo},
    // The streamer, then the first path element; the second cannot be made.
    {"NoMemoryForTheSecondElement",
     Selection(1, kTwo),
     [] { vel::faults::FailAllocation(3); },
     false,
     {"Bracket/Sketch"}},
};

INSTANTIATE_TEST_SUITE_P(Lifetime, SelectionPathsTest, ::testing::ValuesIn(kSelectionCases),
                         [](const auto& iInfo) { return iInfo.param.name; });

// Version, path, editor type.
std::function<std::string(PathElementsTest&)> Activation(const char* iEditorType,
                                                         std::size_t iCut = 0) {
  return [=](PathElementsTest& iFrame) {
    std::string bytes =
        PathElementsTest::Writer(iFrame).Int(2).Path("Bracket/Body/Pad").Text(iEditorType).Bytes();
    return bytes.substr(0, bytes.size() - iCut);
  };
}

class ActivationPathsTest : public PathElementsTest,
                            public ::testing::WithParamInterface<ReceiveCase> {};

TEST_P(ActivationPathsTest, ThePathReadIsReleasedWhateverBecomesOfIt) {
  ExpectNoElementLeftOver<VELAfrCollabUIActivation>(GetParam(), [] {});
}

const ReceiveCase kActivationCases[] = {
    {"MadeUIActive", Activation("VELPartEditor"), nullptr, true, {}},
    {"WrongEditor", Activation("VELProductEditor"), nullptr, true, {}},
    {"ActivateCommandStarted", Activation("JustStartVELFrmActivateCommand"), nullptr, true, {}},
    {"PathUnreadable",
     Activation("VELPartEditor"),
     Fail("UnstreamIdentifiableEntityPath"),
     false,
     {}},
    {"EditorTypeCutShort", Activation("VELPartEditor", 4), nullptr, false, {}},
    {"EditorTypeUnreadable", Activation("VELPartEditor"), Fail("UnstreamString"), false, {}},
};

INSTANTIATE_TEST_SUITE_P(Lifetime, ActivationPathsTest, ::testing::ValuesIn(kActivationCases),
                         [](const auto& iInfo) { return iInfo.param.name; });

}  // namespace
