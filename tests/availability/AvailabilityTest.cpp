// The command headers availability of the application frame: the mode asked
// for is put in force, then kept in force or lifted at every window
// activation and workbench change by whether a co-review is current. Every
// test runs in a process of its own; the fixture sets the project level
// before anything reads the switch, and the switched-off cases run in a fresh
// child.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "availability/VELEAppFrmCommandHeadersAvailability.h"
#include "support/FrameFixture.h"
#include "vel/VELApplicationFrame.h"
#include "vel/VELCollabServices.h"
#include "vel/VELCommandHeader.h"
#include "vel/VELFrmLayout.h"
#include "vel/VELInterfaces.h"
#include "vel/VELWorkbench.h"

namespace {

using vel::testing::EndChild;

using vel::AvailabilityCall;
using vel::testing::FrameFixture;
using Calls = std::vector<AvailabilityCall>;
using Modes = std::set<unsigned int>;

constexpr const char* kOff = "VELEAppFrmCommandHeadersAvailability Dravik variable not active";

class CoReview final : public VELIICoReview {
 public:
  const char* GetCoReviewId() override { return "review"; }
};

class AvailabilityTest : public FrameFixture {
 protected:
  AvailabilityTest() {
    vel::SetProjectActivationLevel(1);
    first = Open("Bracket");
    second = Open("Gearbox");
    trace.Clear();
  }

  // The frame's extension, as callers reach it.
  VELVar<VELIAfrCommandHeadersAvailability> Query() {
    void* answer = nullptr;
    EXPECT_EQ(participant->Frame().QueryInterface(IID_VELIAfrCommandHeadersAvailability, &answer),
              S_OK);
    return VELVar<VELIAfrCommandHeadersAvailability>(
        static_cast<VELIAfrCommandHeadersAvailability*>(answer));
  }

  void Request(unsigned int iMode) { Query()->ApplyCommandHeadersAvailability(iMode); }

  VELEAppFrmCommandHeadersAvailability& Extension() {
    auto* extension = static_cast<VELEAppFrmCommandHeadersAvailability*>(Query().Get());
    return *extension;  // the frame keeps its own reference
  }

  void StartCoReview() {
    auto* review = new CoReview();
    participant->SetCoReview(review);
    review->Release();
  }
  void EndCoReview() { participant->SetCoReview(nullptr); }

  // Calls made from now on.
  Calls TakeCalls() {
    Calls calls = std::move(participant->Record().availability);
    participant->Record().availability.clear();
    return calls;
  }
  const Modes& InForce() { return participant->modesInForce; }

  VELEventSubscriber* Dispatcher() { return participant->Frame().GetDispatcher(); }
  int WorkbenchSubscriptions() {
    return Dispatcher()->CountCallbacks(VELAfrAccessChangedNotification::ClassName());
  }
  int WindowSubscriptions() {
    return participant->Layout().CountCallbacks(VELFrmWindow::WINDOW_ACTIVATED());
  }

  void ChangeWorkbench() { participant->Context().SetWorkbenchName("Drafting"); }
  void ActivateWindow() {
    VELFrmLayout& layout = participant->Layout();
    layout.SetCurrentWindow(layout.GetCurrentWindow() == first ? second : first);
  }

  // Publishes an access change carrying the models given.
  void PublishChange(const char* iWorkbench, const char* iWorkshop) {
    VELAfrModelBase* workbench = iWorkbench ? new VELAfrModelBase(iWorkbench) : nullptr;
    VELAfrModelBase* workshop = iWorkshop ? new VELAfrModelBase(iWorkshop) : nullptr;
    auto* change = new VELAfrAccessChangedNotification(workbench, workshop);
    if (workbench) workbench->Release();
    if (workshop) workshop->Release();
    Dispatcher()->DispatchCallbacks(VELAfrAccessChangedNotification::ClassName(),
                                    &participant->Frame(), change);
    change->Release();
  }

  VELFrmWindow* first = nullptr;
  VELFrmWindow* second = nullptr;
};

TEST_F(AvailabilityTest, TheFrameHasOneExtensionAndItKeepsItsModes) {
  VELVar<VELIAfrCommandHeadersAvailability> one = Query();
  VELVar<VELIAfrCommandHeadersAvailability> other = Query();
  EXPECT_EQ(one.Get(), other.Get());
  EXPECT_STREQ(one->IsA(), "VELEAppFrmCommandHeadersAvailability");
  EXPECT_EQ(Extension().CurrentMode(), 0u);
  EXPECT_EQ(Extension().PreviousMode(), 0u);
  EXPECT_EQ(WorkbenchSubscriptions() + WindowSubscriptions(), 0);

  one->ApplyCommandHeadersAvailability(128);
  EXPECT_EQ(Extension().CurrentMode(), 128u);
}

TEST_F(AvailabilityTest, TheFirstRequestPutsItsModeInForceAndEachChangeAppliesOrLiftsItOnly) {
  StartCoReview();
  Request(128);
  EXPECT_EQ(TakeCalls(), (Calls{{128, 1}}));
  EXPECT_EQ(InForce(), (Modes{128}));
  EXPECT_EQ(Extension().PreviousMode(), 0u);

  ChangeWorkbench();
  EXPECT_EQ(TakeCalls(), (Calls{{128, 1}}));
  EndCoReview();
  ChangeWorkbench();
  EXPECT_EQ(TakeCalls(), (Calls{{128, 0}}));
  EXPECT_TRUE(InForce().empty());
  EXPECT_TRUE(Lines().empty());
}

TEST_F(AvailabilityTest, AnotherModeRemembersTheOneLeftAndEveryChangeLiftsItFirst) {
  StartCoReview();
  Request(128);
  Request(256);
  EXPECT_EQ(TakeCalls(), (Calls{{128, 1}, {256, 1}}));
  EXPECT_EQ(Extension().CurrentMode(), 256u);
  EXPECT_EQ(Extension().PreviousMode(), 128u);

  ChangeWorkbench();
  EXPECT_EQ(TakeCalls(), (Calls{{128, 0}, {256, 1}}));
  EXPECT_EQ(InForce(), (Modes{256}));
  ChangeWorkbench();
  EXPECT_EQ(TakeCalls(), (Calls{{128, 0}, {256, 1}}));
  EndCoReview();
  ChangeWorkbench();
  EXPECT_EQ(TakeCalls(), (Calls{{128, 0}, {256, 0}}));
  EXPECT_TRUE(InForce().empty());
}

TEST_F(AvailabilityTest, TheSameModeTwiceKeepsOneSubscriptionOfEachKind) {
  StartCoReview();
  Request(256);
  Request(256);
  EXPECT_EQ(Extension().PreviousMode(), 0u);
  EXPECT_EQ(WorkbenchSubscriptions(), 1);
  EXPECT_EQ(WindowSubscriptions(), 1);
  TakeCalls();
  ChangeWorkbench();
  EXPECT_EQ(TakeCalls(), (Calls{{256, 1}}));
  ActivateWindow();
  EXPECT_EQ(TakeCalls(), (Calls{{256, 1}}));
}

TEST_F(AvailabilityTest, AWindowActivatedAfterTheCoReviewEndedLiftsTheMode) {
  StartCoReview();
  Request(256);
  TakeCalls();
  ActivateWindow();
  EXPECT_EQ(TakeCalls(), (Calls{{256, 1}}));
  EXPECT_EQ(InForce(), (Modes{256}));
  EndCoReview();
  ActivateWindow();
  EXPECT_EQ(TakeCalls(), (Calls{{256, 0}}));
  EXPECT_TRUE(InForce().empty());
}

// A lift made without the extension (the workbench messenger's) leaves its
// mode current: the next activation during a co-review puts it back.
TEST_F(AvailabilityTest, AModeLiftedDirectlyComesBackAtTheNextActivation) {
  StartCoReview();
  Request(128);
  VELAfrApplyHeaderAvailability(128, 0, nullptr, VELString());
  EXPECT_TRUE(InForce().empty());
  ActivateWindow();
  EXPECT_EQ(InForce(), (Modes{128}));
  EXPECT_EQ(Extension().CurrentMode(), 128u);
}

TEST_F(AvailabilityTest, WithoutAFrameTheModeIsAppliedAndOnlyTheWorkbenchSubscriptionIsMissing) {
  StartCoReview();
  VELVar<VELIAfrCommandHeadersAvailability> extension = Query();
  vel::faults::WithholdFrame(true);
  extension->ApplyCommandHeadersAvailability(128);
  EXPECT_EQ(TakeCalls(), (Calls{{128, 1}}));
  EXPECT_EQ(InForce(), (Modes{128}));
  EXPECT_EQ(WindowSubscriptions(), 1);
  EXPECT_EQ(WorkbenchSubscriptions(), 0);
  EXPECT_TRUE(Lines().empty());
  vel::faults::Reset();
  // The window activation still keeps the mode in force; nothing follows the workbench.
  ActivateWindow();
  EXPECT_EQ(TakeCalls(), (Calls{{128, 1}}));
  ChangeWorkbench();
  EXPECT_TRUE(TakeCalls().empty());
}

class IgnoredModeTest : public AvailabilityTest, public ::testing::WithParamInterface<unsigned> {};

TEST_P(IgnoredModeTest, ChangesNothingAndTracesNothing) {
  StartCoReview();
  Request(GetParam());
  EXPECT_TRUE(TakeCalls().empty());
  EXPECT_TRUE(Lines().empty());
  EXPECT_EQ(Extension().CurrentMode(), 0u);
  EXPECT_EQ(WorkbenchSubscriptions() + WindowSubscriptions(), 0);
  ChangeWorkbench();
  ActivateWindow();
  EXPECT_TRUE(TakeCalls().empty());
}

INSTANTIATE_TEST_SUITE_P(Modes, IgnoredModeTest, ::testing::Values(0u, 64u, 129u, 384u, ~0u));

struct ChangeCase {
  const char* name;
  const char* workbench;  // null: the notification carries none
  const char* workshop;
  bool reacts;
};

void PrintTo(const ChangeCase& iCase, std::ostream* oStream) {
  *oStream << iCase.name;
}

class AccessChangeTest : public AvailabilityTest,
                         public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(AccessChangeTest, ReactsToAWorkbenchOrAWorkshop) {
  const ChangeCase& c = GetParam();
  StartCoReview();
  Request(128);
  Request(256);
  TakeCalls();
  PublishChange(c.workbench, c.workshop);
  const Calls reaction{{128, 0}, {256, 1}};
  EXPECT_EQ(TakeCalls(), c.reacts ? reaction : Calls{});
}

INSTANTIATE_TEST_SUITE_P(Notifications, AccessChangeTest,
                         ::testing::Values(ChangeCase{"workbench", "Drafting", nullptr, true},
                                           ChangeCase{"workshop", nullptr, "Assembly", true},
                                           ChangeCase{"both", "Assembly", "Assembly", true},
                                           ChangeCase{"neither", nullptr, nullptr, false}),
                         [](const auto& iInfo) { return std::string(iInfo.param.name); });

TEST_F(AvailabilityTest, ANotificationOfAnotherKindOrNoneChangesNothing) {
  StartCoReview();
  Request(256);
  TakeCalls();
  auto* other = new VELNotification();
  Dispatcher()->DispatchCallbacks(VELAfrAccessChangedNotification::ClassName(), nullptr, other);
  other->Release();
  Dispatcher()->DispatchCallbacks(VELAfrAccessChangedNotification::ClassName(), nullptr, nullptr);
  EXPECT_TRUE(TakeCalls().empty());
}

struct HeaderCase {
  const char* header;
  bool observerMayStart;
};

void PrintTo(const HeaderCase& iCase, std::ostream* oStream) {
  *oStream << iCase.header;
}

class HeaderTest : public AvailabilityTest, public ::testing::WithParamInterface<HeaderCase> {};

// Observers may neither edit, save nor close what they follow; the leader
// keeps every command.
TEST_P(HeaderTest, TheObserverModeRestrictsAndTheLeaderModeDoesNot) {
  const HeaderCase& c = GetParam();
  VELCommandHeader* header = VELCommandHeader::GetHeaderFromList(c.header, 1);
  ASSERT_NE(header, nullptr);
  Request(256);
  EXPECT_EQ(SUCCEEDED(header->StartHeaderCommand()), c.observerMayStart);
  VELAfrApplyHeaderAvailability(256, 0, nullptr, VELString());
  Request(128);
  EXPECT_EQ(header->StartHeaderCommand(), S_OK);
  const std::vector<std::string> refused =
      c.observerMayStart ? std::vector<std::string>{} : std::vector<std::string>{c.header};
  EXPECT_EQ(participant->Record().commandsRefused, refused);
}

INSTANTIATE_TEST_SUITE_P(DefaultHeaders, HeaderTest,
                         ::testing::Values(HeaderCase{"FileOpen", true},
                                           HeaderCase{"FileClose", false},
                                           HeaderCase{"FileSave", false},
                                           HeaderCase{"EditObject", false},
                                           HeaderCase{"ActivateObject", false}),
                         [](const auto& iInfo) { return std::string(iInfo.param.header); });

TEST_F(AvailabilityTest, SwitchedOffARequestIsTracedAndChangesNothing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        vel::SetProjectActivationLevel(0);
        StartCoReview();
        Request(256);
        EXPECT_EQ(Lines(), (std::vector<std::string>{kOff}));
        EXPECT_TRUE(TakeCalls().empty());
        EXPECT_EQ(Extension().CurrentMode(), 0u);
        EXPECT_EQ(WorkbenchSubscriptions() + WindowSubscriptions(), 0);
        ChangeWorkbench();
        ActivateWindow();
        EXPECT_TRUE(TakeCalls().empty());
        EndChild();
      },
      ::testing::ExitedWithCode(0), "");
}

// A mode that is ignored does not read the switch: turned on by the variable
// at that moment, it would stay on.
TEST_F(AvailabilityTest, AnIgnoredModeDoesNotReadTheSwitch) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        vel::SetProjectActivationLevel(0);
        vel::SetEnvironmentVariable("UI_COLLABHeadersAvailability", "1");
        Request(64);
        vel::SetEnvironmentVariable("UI_COLLABHeadersAvailability", std::nullopt);
        Request(128);
        EXPECT_EQ(Lines(), (std::vector<std::string>{kOff}));
        EXPECT_TRUE(TakeCalls().empty());
        EndChild();
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
