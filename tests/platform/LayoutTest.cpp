// Windows and editors: the events a real frame raises, in its order.
#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/FrameFixture.h"
#include "vel/VELAfrFrameLayoutServices.h"
#include "vel/VELFrmEditor.h"
#include "vel/VELFrmLayout.h"
#include "vel/frame/ObjectModel.h"

namespace {

using vel::testing::FrameFixture;

class EventLog final : public VELEventSubscriber {
 public:
  void OnEvent(VELCallbackInfo iEvent, void* iFrom, VELNotification*, VELSubscriberData,
               VELCallback) {
    auto* object = static_cast<VELBaseUnknown*>(iFrom);
    std::string what = iEvent;
    if (object && object->IsAKindOf("VELFrmWindow"))
      what += " " + static_cast<VELFrmWindow*>(object)->GetName();
    if (object && object->IsAKindOf("VELFrmEditor")) what += std::string(" ") + object->IsA();
    events.push_back(what);
  }
  std::vector<std::string> events;
};

class LayoutTest : public FrameFixture {
 protected:
  LayoutTest() {
    VELFrmLayout& layout = participant->Layout();
    for (const char* event : {VELFrmWindow::WINDOW_CREATED(), VELFrmWindow::WINDOW_ACTIVATED(),
                              VELFrmWindow::WINDOW_DELETED()})
      AddCallback(&log, &layout, event, &EventLog::OnEvent, nullptr);
    for (const char* event : {VELFrmEditor::EDITOR_ACTIVATED(), VELFrmEditor::EDITOR_CLOSE_ENDED()})
      AddCallback(&log, layout.GetCallbackManager(), event, &EventLog::OnEvent, nullptr);
  }
  EventLog log;
};

TEST_F(LayoutTest, OpeningRaisesCreatedThenActivatedAndTheEditorWhenItChanges) {
  Open("Bracket");
  Open("Bracket");
  EXPECT_EQ(log.events, (std::vector<std::string>{"VELFrmWindow::WINDOW_CREATED Bracket",
                                                  "VELFrmWindow::WINDOW_ACTIVATED Bracket",
                                                  "VELFrmEditor::EDITOR_ACTIVATED VELPartEditor",
                                                  "VELFrmWindow::WINDOW_CREATED Bracket#2",
                                                  "VELFrmWindow::WINDOW_ACTIVATED Bracket#2"}));
  EXPECT_STREQ(VELFrmEditor::GetCurrentEditor()->IsA(), "VELPartEditor");
}

TEST_F(LayoutTest, ClosingTheCurrentWindowActivatesTheLastOneAndClosesItsEditorLast) {
  Open("Gearbox");
  VELFrmWindow* bracket = Open("Bracket");
  log.events.clear();
  participant->Layout().CloseWindow(bracket);
  EXPECT_EQ(log.events,
            (std::vector<std::string>{"VELFrmWindow::WINDOW_DELETED Bracket",
                                      "VELFrmWindow::WINDOW_ACTIVATED Gearbox",
                                      "VELFrmEditor::EDITOR_ACTIVATED VELProductEditor",
                                      "VELFrmEditor::EDITOR_CLOSE_ENDED VELPartEditor"}));
  EXPECT_EQ(participant->Layout().GetWindowList(0, 0).Size(), 1);
}

// The list is a snapshot: closing the windows it holds, as it is walked,
// skips none and visits none that is gone.
TEST_F(LayoutTest, EveryWindowOfTheListCanBeClosedWhileItIsWalked) {
  for (const char* document : {"Bracket", "Bracket", "Gearbox", "Bracket"}) Open(document);
  VELFrmLayout& layout = participant->Layout();
  const VELListPtrVELFrmWindow before = layout.GetWindowList(0, 0);
  log.events.clear();
  for (VELFrmWindow* window : layout.GetWindowList(0, 0))
    if (window->GetName() != "Gearbox") layout.CloseWindow(window);
  EXPECT_EQ(layout.GetWindowList(0, 0).Size(), 1);
  EXPECT_EQ(layout.GetWindowList(0, 0)[1]->GetName(), "Gearbox");
  std::vector<std::string> closed;
  for (const std::string& event : log.events)
    if (event.rfind("VELFrmWindow::WINDOW_DELETED ", 0) == 0) closed.push_back(event.substr(29));
  EXPECT_EQ(closed, (std::vector<std::string>{"Bracket", "Bracket#2", "Bracket#3"}));
  // A list taken before holds what it held.
  EXPECT_EQ(before.Size(), 4);
  EXPECT_EQ(before.Locate(layout.GetWindowList(0, 0)[1]), 3);
}

TEST_F(LayoutTest, TheCommandsOfAModeInForceCannotStart) {
  Open("Bracket");
  VELCommandHeader* close = VELCommandHeader::GetHeaderFromList("FileClose", 1);
  ASSERT_NE(close, nullptr);
  VELAfrApplyHeaderAvailability(256, 1, nullptr, "");
  EXPECT_EQ(close->StartHeaderCommand(), E_FAIL);
  EXPECT_EQ(participant->Layout().GetWindowList(0, 0).Size(), 1);
  close->SetAvailability(256, 1);
  EXPECT_EQ(close->StartHeaderCommand(), S_OK);
  EXPECT_EQ(participant->Layout().GetWindowList(0, 0).Size(), 0);
  EXPECT_EQ(participant->Record().commandsRefused, std::vector<std::string>{"FileClose"});
}

// A mode applied again, in force already, or lifted while others are: the
// modes in force are what the applies say, and every apply is recorded.
TEST_F(LayoutTest, TheModesInForceAreWhatTheAppliesSay) {
  const std::pair<unsigned int, int> applies[] = {
      {256, 1}, {256, 1}, {128, 1}, {512, 1}, {128, 1}, {256, 0}, {256, 0},
      {128, 0}, {512, 1}, {512, 0}, {128, 1}, {64, 1},  {128, 0}, {64, 0},
  };
  std::set<unsigned int> expected;
  for (const auto& [mode, flag] : applies) {
    VELAfrApplyHeaderAvailability(mode, flag, nullptr, "");
    if (flag == 1)
      expected.insert(mode);
    else
      expected.erase(mode);
    EXPECT_EQ(participant->modesInForce, expected) << mode << " " << flag;
  }
  EXPECT_EQ(participant->Record().availability.size(), std::size(applies));
}

// The frame owns its activate command once it has started; with no frame
// current it cannot start, and nobody else holds it: it still goes.
TEST_F(LayoutTest, AnActivateCommandWithoutAFrameIsDestroyedAllTheSame) {
  const long objects = vel::LiveObjectCount();
  {
    vel::CurrentParticipantScope none(nullptr);
    new VELFrmActivateCommand();
    EXPECT_EQ(VELFrmActivateCommandIsActive, 0);
  }
  EXPECT_EQ(participant->Record().activateCommands, 0);
  EXPECT_EQ(vel::LiveObjectCount(), objects + 1);
  participant->CollectGarbage();
  EXPECT_EQ(vel::LiveObjectCount(), objects);
}

}  // namespace
