// Window ids: the extension that keeps them, the numbering over a process, the
// take-over of a received id, the reset at the end of a co-review and the
// lookup by id. Each test runs in a process of its own, so the id counter
// starts at 0 in each.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "vel/VELCollabServices.h"
#include "vel/VELInterfaces.h"
#include "window/VELEFrmWindowId.h"
#include "window/WindowFixture.h"

namespace {

using vel::testing::IdOf;
using vel::testing::Ints;
using vel::testing::TraceLines;
using vel::testing::WindowFixture;

class WindowIdTest : public WindowFixture {};

TEST_F(WindowIdTest, TheExtensionStartsWithoutAnIdAndKeepsWhateverIsStored) {
  VELEFrmWindowId extension;
  EXPECT_EQ(extension.GetWindowId(), -1);
  for (int value : {0, -7, 1, INT_MAX, INT_MIN}) {
    extension.SetWindowId(value);
    EXPECT_EQ(extension.GetWindowId(), value);
  }
}

TEST_F(WindowIdTest, EveryQueryOfAWindowReachesTheSameExtensionAndValue) {
  VELFrmWindow* window = Open("Bracket");
  void* first = nullptr;
  void* second = nullptr;
  ASSERT_EQ(window->QueryInterface(IID_VELIAfrWindowId, &first), S_OK);
  static_cast<VELIAfrWindowId*>(first)->SetWindowId(12);
  ASSERT_EQ(window->QueryInterface(IID_VELIAfrWindowId, &second), S_OK);
  EXPECT_EQ(first, second);
  EXPECT_EQ(static_cast<VELIAfrWindowId*>(second)->GetWindowId(), 12);
  static_cast<VELBaseUnknown*>(first)->Release();
  static_cast<VELBaseUnknown*>(second)->Release();
  EXPECT_EQ(IdOf(window), 12);
}

TEST_F(WindowIdTest, TheLeaderNumbersItsSharedWindowsFromOneUpAndSkipsPrivateOnes) {
  ASSERT_EQ(messenger.AddLeaderCallbacks(), S_OK);
  VELFrmWindow* first = Open("Bracket");
  VELFrmWindow* hidden = Open("Gearbox", false);
  VELFrmWindow* second = Open("Gearbox");
  EXPECT_EQ(IdOf(first), 1);
  EXPECT_EQ(IdOf(hidden), -1);
  EXPECT_EQ(IdOf(second), 2);
  EXPECT_EQ(VELAfrCollabFrmWindow::HighestWindowId, 2);
}

// How the observer came to hold the id 7 before it numbers windows itself.
struct TakeOverCase {
  const char* name;
  Ints message;
  int currentWindowId;  // what the window current on receipt holds afterwards
};

void PrintTo(const TakeOverCase& iCase, std::ostream* oStream) {
  *oStream << iCase.name;
}

class TakeOverTest : public WindowIdTest, public ::testing::WithParamInterface<TakeOverCase> {};

TEST_P(TakeOverTest, TheNextNumberComesAfterTheIdTakenOver) {
  VELFrmWindow* unmatched = Open("Bracket");
  const Ints& m = GetParam().message;
  ASSERT_EQ(Receive({m[0], m[1], m[2]}), S_OK);
  EXPECT_EQ(VELAfrCollabFrmWindow::HighestWindowId, 7);
  ASSERT_EQ(messenger.AddLeaderCallbacks(), S_OK);
  VELFrmWindow* numbered = Open("Gearbox");
  EXPECT_EQ(IdOf(numbered), 8);
  EXPECT_EQ(IdOf(unmatched), GetParam().currentWindowId);
}

INSTANTIATE_TEST_SUITE_P(
    Received, TakeOverTest,
    ::testing::Values(TakeOverCase{"activation_without_a_local_window", {0, 7, 0}, -1},
                      TakeOverCase{"synchronization_of_the_current_window", {0, 7, 2}, 7}),
    [](const auto& iInfo) { return std::string(iInfo.param.name); });

TEST_F(WindowIdTest, AnActivationDoesNotLowerTheCounter) {
  VELFrmWindow* window = OpenWithId("Bracket", 3);
  VELAfrCollabFrmWindow::HighestWindowId = 9;
  ASSERT_EQ(Receive({0, 3, 0}), S_OK);
  EXPECT_EQ(Current(), window);
  EXPECT_EQ(VELAfrCollabFrmWindow::HighestWindowId, 9);
}

TEST_F(WindowIdTest, TheEndOfACoReviewClearsEveryIdAndNumberingGoesOnAbove) {
  ASSERT_EQ(messenger.AddLeaderCallbacks(), S_OK);
  VELFrmWindow* first = Open("Bracket");
  VELFrmWindow* second = Open("Gearbox");
  VELFrmWindow* hidden = Open("Bracket", false);
  ASSERT_EQ(IdOf(second), 2);
  trace.Clear();
  VELCollabCoreviewEndNotif end;
  participant->ApplicationBus().DispatchCallbacks(VELCollabCoreviewEndNotif::ClassName(), nullptr,
                                                  &end);
  EXPECT_EQ(Lines(), (TraceLines{"--> VELAfrCollabFrmWindow::CoreviewEndCB",
                                 "<-- VELAfrCollabFrmWindow::CoreviewEndCB"}));
  EXPECT_EQ(IdOf(first), -1);
  EXPECT_EQ(IdOf(second), -1);
  EXPECT_EQ(IdOf(hidden), -1);
  EXPECT_EQ(VELAfrCollabFrmWindow::HighestWindowId, 2);
  EXPECT_EQ(IdOf(Open("Gearbox")), 3);
}

TEST_F(WindowIdTest, FindWindowByIdAnswersTheFirstWindowInListOrder) {
  OpenWithId("Bracket", 4);
  VELFrmWindow* first = OpenWithId("Gearbox", 5);
  VELFrmWindow* twin = OpenWithId("Bracket", 5);
  ASSERT_NE(first, twin);
  trace.Clear();
  EXPECT_EQ(messenger.FindWindowById(5), first);
  EXPECT_EQ(Lines(), TraceLines{"Window Id found in existing window list"});
  trace.Clear();
  EXPECT_EQ(messenger.FindWindowById(6), nullptr);
  EXPECT_EQ(messenger.FindWindowById(-1), nullptr);
  EXPECT_TRUE(Lines().empty());
}

TEST_F(WindowIdTest, FindWindowByIdWithoutACurrentLayoutAnswersNoneSilently) {
  OpenWithId("Bracket", 4);
  trace.Clear();
  vel::CurrentParticipantScope nobody(nullptr);
  EXPECT_EQ(messenger.FindWindowById(4), nullptr);
  EXPECT_TRUE(Lines().empty());
}

}  // namespace
