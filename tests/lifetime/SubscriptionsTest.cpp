// Messengers and the availability extension destroyed with their
// subscriptions still registered: the frame then raises every event they had
// subscribed to, and nothing of theirs may run. Under the asan preset a
// callback into the freed object is a use after free; in every preset it would
// trace, send or apply a mode, which the frame records.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "LifetimeFrame.h"
#include "availability/VELEAppFrmCommandHeadersAvailability.h"
#include "core/VELAfrCollabModes.h"
#include "selection/VELAfrCollabSelection.h"
#include "uiactivation/VELAfrCollabUIActivation.h"
#include "vel/VELAfrFrameLayoutServices.h"
#include "vel/VELApplicationFrame.h"
#include "vel/VELCollabServices.h"
#include "vel/VELWorkbench.h"
#include "window/VELAfrCollabFrmWindow.h"
#include "workbench/VELAfrCollabWorkbench.h"

namespace {

using vel::testing::Compose;
using vel::testing::LifetimeFrame;

struct SubscriberCase {
  std::string name;
  // Makes the object (one reference for the caller) and lets it subscribe.
  std::function<VELBaseUnknown*()> make;
  // One of the events it subscribed to.
  const char* event;
  bool isAvailability = false;
};

void PrintTo(const SubscriberCase& iCase, std::ostream* oStream) {
  *oStream << iCase.name;
}

template <class Messenger>
VELBaseUnknown* Leading() {
  auto* messenger = new Messenger();
  EXPECT_EQ(messenger->AddLeaderCallbacks(), S_OK);
  return messenger;
}

VELBaseUnknown* WaitingForAnActivation() {
  auto* messenger = new VELAfrCollabFrmWindow();
  const std::string activation = Compose({0, 9, VELAfrCollabFrmWindow::WindowModeActivate});
  messenger->ReceiveMessage(activation.data(), static_cast<int>(activation.size()));
  return messenger;
}

VELBaseUnknown* Availability(const std::vector<unsigned int>& iModes) {
  auto* extension = new VELEAppFrmCommandHeadersAvailability();
  for (unsigned int mode : iModes) extension->ApplyCommandHeadersAvailability(mode);
  return extension;
}

const SubscriberCase kSubscribers[] = {
    {"WindowMessengerOnTheBus", [] { return new VELAfrCollabFrmWindow(); },
     VELCollabCoreviewEndNotif::ClassName()},
    {"WindowMessengerLeading", &Leading<VELAfrCollabFrmWindow>, VELFrmWindow::WINDOW_ACTIVATED()},
    {"WindowMessengerAwaitingAnActivation", &WaitingForAnActivation,
     VELFrmWindow::WINDOW_ACTIVATED()},
    {"SelectionMessengerOnTheSelectionSet", &Leading<VELAfrCollabSelection>,
     VELCSOChangeNotification::ClassName()},
    {"SelectionMessengerOnTheEditors", &Leading<VELAfrCollabSelection>,
     VELFrmEditor::EDITOR_ACTIVATED()},
    {"UIActivationMessenger", &Leading<VELAfrCollabUIActivation>,
     VELAfrFrameLayoutServices::AFR_OBJECT_EDITION},
    {"WorkbenchMessenger", &Leading<VELAfrCollabWorkbench>,
     VELAfrAccessChangedNotification::ClassName()},
    {"AvailabilityOnTheLayout", [] { return Availability({LeaderAvailabilityMode}); },
     VELFrmWindow::WINDOW_ACTIVATED(), true},
    {"AvailabilityOnTheDispatcher",
     [] {
       return Availability({LeaderAvailabilityMode, ObserverAvailabilityMode});
     },
     VELAfrAccessChangedNotification::ClassName(), true},
};

// Releases the object under test when the event comes, from a registration
// made before the object's own: the dispatch then goes on to the object's.
class Destroyer final : public VELEventSubscriber {
 public:
  void On(VELCallbackInfo, void*, VELNotification*, VELSubscriberData, VELCallback) {
    if (!target) return;
    std::exchange(target, nullptr)->Release();
    destroyed();
  }
  VELBaseUnknown* target = nullptr;
  std::function<void()> destroyed;
};

class SubscriptionsTest : public LifetimeFrame,
                          public ::testing::WithParamInterface<SubscriberCase> {
 protected:
  // A messenger's sends ask the frame's own availability extension for the
  // leader's mode, which would then follow the frame's events in its own
  // right: it is switched off for the messengers' cases (read once per
  // process; each test runs in a process of its own).
  SubscriptionsTest() {
    if (!GetParam().isAvailability) {
      vel::SetProjectActivationLevel(1);
      vel::SetEnvironmentVariable("UI_COLLABHeadersAvailability", "0");
    }
  }

  // What the frame has seen of the module so far: its trace lines, the
  // messages sent and the modes applied.
  struct Seen {
    std::size_t lines;
    long sent;
    std::size_t availability;
  };
  Seen Now() const {
    return {Lines().size(), participant->Record().messagesSent,
            participant->Record().availability.size()};
  }
  void ExpectNothingMoreThan(const Seen& iBefore) {
    const Seen now = Now();
    EXPECT_EQ(
        std::vector<std::string>(Lines().begin() + static_cast<long>(iBefore.lines), Lines().end()),
        std::vector<std::string>{});
    EXPECT_EQ(now.sent, iBefore.sent);
    EXPECT_EQ(now.availability, iBefore.availability);
  }

  // Every publisher the module subscribes to, for the destroyer.
  std::vector<VELEventSubscriber*> Publishers() {
    std::vector<VELEventSubscriber*> publishers = {
        &Layout(), Layout().GetCallbackManager(), participant->Frame().GetDispatcher(),
        &participant->LayoutServices(), &participant->ApplicationBus()};
    for (VELFrmWindow* window : Layout().GetWindowList(0, 0))
      publishers.push_back(window->GetEditor().GetCSO());
    return publishers;
  }
};

TEST_P(SubscriptionsTest, NothingOfItRunsOnceItIsDestroyed) {
  const int before = Registrations();
  VELBaseUnknown* object = GetParam().make();
  ASSERT_GT(Registrations(), before) << "the object subscribed to nothing";
  // Alive, it hears the events: they are the ones it subscribed to.
  const Seen alive = Now();
  RaiseEveryEvent();
  EXPECT_TRUE(Lines().size() > alive.lines || Now().availability > alive.availability);
  object->Release();
  EXPECT_EQ(Registrations(), before);
  const Seen destroyed = Now();
  RaiseEveryEvent();
  ExpectNothingMoreThan(destroyed);
}

TEST_P(SubscriptionsTest, NothingOfItRunsOnceDestroyedDuringTheDispatchOfItsEvent) {
  const int before = Registrations();
  Destroyer destroyer;
  for (VELEventSubscriber* publisher : Publishers())
    AddCallback(&destroyer, publisher, GetParam().event, &Destroyer::On, nullptr);
  const int withDestroyer = Registrations();
  destroyer.target = GetParam().make();
  ASSERT_GT(Registrations(), withDestroyer) << "the object subscribed to nothing";
  Seen destroyed{};
  destroyer.destroyed = [&] { destroyed = Now(); };
  RaiseEveryEvent();
  ASSERT_EQ(destroyer.target, nullptr) << "the event never came";
  ExpectNothingMoreThan(destroyed);
  for (VELEventSubscriber* publisher : Publishers())
    RemoveSubscriberCallbacks(&destroyer, publisher);
  EXPECT_EQ(Registrations(), before);
}

INSTANTIATE_TEST_SUITE_P(Lifetime, SubscriptionsTest, ::testing::ValuesIn(kSubscribers),
                         [](const auto& iInfo) { return iInfo.param.name; });

}  // namespace
