// Tracing follows the development stage, asked before every line.
#include <gtest/gtest.h>

#include "support/FrameFixture.h"
#include "window/VELAfrCollabFrmWindow.h"

namespace {

using vel::testing::Compose;
using vel::testing::FrameFixture;

class TraceTest : public FrameFixture {};

TEST_F(TraceTest, NothingIsTracedWhileTheStageIsZero) {
  vel::SetDevelopmentStage(0);
  {
    VELAfrCollabFrmWindow window;
    ASSERT_EQ(window.AddLeaderCallbacks(), S_OK);
    Open("Bracket");
    window.ForceSynchro();
    const std::string message = Compose({0, 1, 7});
    window.ReceiveMessage(message.data(), static_cast<int>(message.size()));
  }
  EXPECT_TRUE(Lines().empty());
}

TEST_F(TraceTest, CreationAndDestructionShowTheAddressUnlessTracesMustNot) {
  { VELAfrCollabFrmWindow window; }
  EXPECT_EQ(Lines(), (std::vector<std::string>{"#VELAfrCollabFrmWindow[00000000]",
                                               "~VELAfrCollabFrmWindow[00000000]"}));
  trace.Clear();
  vel::SetTraceWithoutPointers(false);
  auto* window = new VELAfrCollabFrmWindow();
  char expected[64];
  std::snprintf(expected, sizeof expected, "#VELAfrCollabFrmWindow[%.8x]",
                static_cast<unsigned int>(reinterpret_cast<std::uintptr_t>(window)));
  window->Release();
  EXPECT_EQ(Lines().front(), expected);
}

}  // namespace
