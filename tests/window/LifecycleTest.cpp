// The window messenger over the life of a co-review: its subscriptions on the
// application bus, the start notifications, the end of a co-review, and its
// own creation and destruction.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "vel/VELCollabServices.h"
#include "window/WindowFixture.h"

namespace {

using vel::testing::IdOf;
using vel::testing::TraceLines;
using vel::testing::WindowFixture;

class LifecycleTest : public WindowFixture {
 protected:
  // Dispatches straight to the fixture participant's bus, so the callbacks run even while a test
  // has set no current participant. The source is null. The reference that new created is given up
  // only after the dispatch has returned.
  template <class Notification>
  void Publish() {
    auto* notification = new Notification();
    participant->ApplicationBus().DispatchCallbacks(Notification::ClassName(), nullptr,
                                                    notification);
    notification->Release();
  }
};

// The total of 3 together with one callback for each of the three classes rules out both a
// duplicate and a subscription to anything else.
TEST_F(LifecycleTest, TheMessengerFollowsTheThreeCoReviewNotificationsFromItsCreation) {
  EXPECT_EQ(participant->ApplicationBus().CountCallbacks(), 3);
  EXPECT_EQ(participant->ApplicationBus().CountCallbacks(VELCollabCoreviewEndNotif::ClassName()),
            1);
  EXPECT_EQ(
      participant->ApplicationBus().CountCallbacks(VELCollabCoreviewStartPublishNotif::ClassName()),
      1);
  EXPECT_EQ(
      participant->ApplicationBus().CountCallbacks(VELCollabCoreviewStartListenNotif::ClassName()),
      1);
  // The leader's callbacks act on the layout and leave the bus alone.
  ASSERT_EQ(messenger.AddLeaderCallbacks(), S_OK);
  ASSERT_EQ(messenger.RemoveLeaderCallbacks(), S_OK);
  EXPECT_EQ(participant->ApplicationBus().CountCallbacks(), 3);
}

TEST_F(LifecycleTest, TheStartOfACoReviewIsOnlyTraced) {
  VELFrmWindow* window = OpenWithId("Bracket", 4);
  // Drops what opening the window may have traced, so the comparison below covers the two start
  // notifications alone.
  trace.Clear();
  Publish<VELCollabCoreviewStartPublishNotif>();
  Publish<VELCollabCoreviewStartListenNotif>();
  EXPECT_EQ(Lines(), (TraceLines{"--> VELAfrCollabFrmWindow::CoreviewStartPublishCB",
                                 "<-- VELAfrCollabFrmWindow::CoreviewStartPublishCB",
                                 "--> VELAfrCollabFrmWindow::CoreviewStartListenCB",
                                 "<-- VELAfrCollabFrmWindow::CoreviewStartListenCB"}));
  EXPECT_EQ(IdOf(window), 4);
  EXPECT_TRUE(Sent().empty());
  EXPECT_TRUE(participant->Record().availability.empty());
}

TEST_F(LifecycleTest, TheEndWithoutACurrentLayoutWritesOnlyItsTwoLines) {
  VELFrmWindow* window = OpenWithId("Bracket", 4);
  trace.Clear();
  {
    // The messenger still receives the notification but finds no current layout. The window
    // therefore keeps its 4, where an end with a layout sets it to -1.
    vel::CurrentParticipantScope nobody(nullptr);
    Publish<VELCollabCoreviewEndNotif>();
  }
  EXPECT_EQ(Lines(), (TraceLines{"--> VELAfrCollabFrmWindow::CoreviewEndCB",
                                 "<-- VELAfrCollabFrmWindow::CoreviewEndCB"}));
  EXPECT_EQ(IdOf(window), 4);
}

// The first message puts the leader in its private space and shows one notice. Id 6 has no window,
// so it registers a wait, raises the counter to 6 and leaves the leader private. The end must
// change none of the three.
TEST_F(LifecycleTest, TheEndLeavesTheObserverStateAndTheWaitAsTheyAre) {
  OpenWithId("Bracket", 1);
  ASSERT_EQ(Receive({0, -1, 0}), S_OK);
  ASSERT_EQ(Receive({0, 6, 0}), S_OK);
  const int callbacks = Layout().CountCallbacks();
  Publish<VELCollabCoreviewEndNotif>();
  EXPECT_EQ(Layout().CountCallbacks(), callbacks);
  EXPECT_EQ(VELAfrCollabFrmWindow::HighestWindowId, 6);
  // The wait still gives its id to the next window activated.
  EXPECT_EQ(IdOf(Open("Gearbox")), 6);
  // The leader is still in its private space: no second notice.
  ASSERT_EQ(Receive({0, -1, 0}), S_OK);
  EXPECT_EQ(participant->Record().notices.size(), 1u);
  // Gearbox took id 6 from the wait, so this time the message finds a window, and the return from
  // the private space gives the second notice.
  ASSERT_EQ(Receive({0, 6, 0}), S_OK);
  EXPECT_EQ(participant->Record().notices.size(), 2u);
}

TEST_F(LifecycleTest, AMessengerMadeWithoutABusNeverHearsOfTheCoReview) {
  std::unique_ptr<VELAfrCollabFrmWindow> deaf;
  {
    // The messenger looks for its bus through the current participant while it is constructed. The
    // scope closes right after that, so a participant is current again for the rest of the test
    // and the messenger still stays unsubscribed.
    vel::CurrentParticipantScope nobody(nullptr);
    deaf = std::make_unique<VELAfrCollabFrmWindow>();
  }
  EXPECT_EQ(participant->ApplicationBus().CountCallbacks(), 3);
  VELFrmWindow* window = OpenWithId("Bracket", 4);
  trace.Clear();
  Publish<VELCollabCoreviewStartListenNotif>();
  Publish<VELCollabCoreviewEndNotif>();
  // Only the fixture's messenger answers.
  EXPECT_EQ(Lines(), (TraceLines{"--> VELAfrCollabFrmWindow::CoreviewStartListenCB",
                                 "<-- VELAfrCollabFrmWindow::CoreviewStartListenCB",
                                 "--> VELAfrCollabFrmWindow::CoreviewEndCB",
                                 "<-- VELAfrCollabFrmWindow::CoreviewEndCB"}));
  // The fixture's messenger handled the end and took the id 4 back to -1.
  EXPECT_EQ(IdOf(window), -1);
}

TEST_F(LifecycleTest, CreationAndDestructionAreTracedAndLeaveNoSubscription) {
  Open("Bracket");
  trace.Clear();
  auto other = std::make_unique<VELAfrCollabFrmWindow>();
  EXPECT_EQ(Lines(), TraceLines{"#VELAfrCollabFrmWindow[00000000]"});
  EXPECT_STREQ(other->GetMessengerName(), "VELAfrCollabFrmWindow");
  EXPECT_EQ(other->GetMessengerName(), messenger.GetMessengerName());
  EXPECT_TRUE(other->IsMessengerActive());
  ASSERT_EQ(other->AddLeaderCallbacks(), S_OK);
  // No window has id 9, so this message leaves a wait on the layout. It is one of the 4 layout
  // callbacks counted below; the other three come from AddLeaderCallbacks.
  const std::string bytes = vel::testing::Compose({0, 9, 0});
  ASSERT_EQ(other->ReceiveMessage(bytes.data(), static_cast<int>(bytes.size())), S_OK);
  EXPECT_EQ(Layout().CountCallbacks(), 4);
  // Three subscriptions belong to the fixture's messenger and three to the second one.
  EXPECT_EQ(participant->ApplicationBus().CountCallbacks(), 6);
  trace.Clear();
  // Destroyed with its leader callbacks, its wait and its bus subscriptions all still registered,
  // so the counts below show that the destructor removes each kind.
  other.reset();
  EXPECT_EQ(Lines(), TraceLines{"~VELAfrCollabFrmWindow[00000000]"});
  EXPECT_EQ(Layout().CountCallbacks(), 0);
  EXPECT_EQ(participant->ApplicationBus().CountCallbacks(), 3);
  // Events after its end reach nobody that is gone.
  Open("Gearbox");
  Publish<VELCollabCoreviewEndNotif>();
}

}  // namespace
