// The workbench messenger: the leader's workbench changes go out one message
// each and put the leader's mode in force; an observer switches its workbench
// or workshop and puts the observer's mode in force. Tests that need the
// switch on set the project level before anything reads it; each test runs in
// a process of its own, so that reading is the first.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "support/FrameFixture.h"
#include "vel/VELApplicationFrame.h"
#include "vel/VELCommandHeader.h"
#include "vel/VELWorkbench.h"
#include "vel/VELcoMessengerAdapter.h"
#include "workbench/VELAfrCollabWorkbench.h"

namespace {

using vel::testing::EndChild;

using vel::AvailabilityCall;
using vel::testing::Compose;
using vel::testing::FrameFixture;
using TraceLines = std::vector<std::string>;
using Modes = std::set<unsigned int>;

constexpr HRESULT kCode = static_cast<HRESULT>(0x80001234u);
constexpr const char* kChangedEntry = "--> VELAfrCollabWorkbench::OnWorkBenchOrShopChanged";
constexpr const char* kChangedExit = "<-- VELAfrCollabWorkbench::OnWorkBenchOrShopChanged";
constexpr const char* kSendExit = "<-- VELAfrCollabWorkbench::SendWorkbenchMessage";
constexpr const char* kForceEntry = "--> VELAfrCollabWorkbench::ForceSynchro";
constexpr const char* kForceExit = "<-- VELAfrCollabWorkbench::ForceSynchro";
constexpr const char* kReceiveEntry = "--> VELAfrCollabWorkbench::ReceiveMessage";
constexpr const char* kReceiveExit = "<-- VELAfrCollabWorkbench::ReceiveMessage";
constexpr const char* kLengthError = "ERROR UnstreamString for wbName length";
constexpr const char* kOff = "Dravik variable not active";

std::string SendEntry(const std::string& iName) {
  return "--> VELAfrCollabWorkbench::SendWorkbenchMessage " + iName;
}

// A subscriber of the frame's dispatcher that runs an action on each change.
class ChangeHook final : public VELEventSubscriber {
 public:
  void OnChange(VELCallbackInfo, void*, VELNotification*, VELSubscriberData, VELCallback) {
    if (action) action();
  }
  std::function<void()> action;
};

class WorkbenchTest : public FrameFixture {
 protected:
  WorkbenchTest() {
    participant->Record().recordSentMessages = true;
    participant->workshops = {"Assembly Design"};
    Open("Bracket");
    participant->Context().SetWorkbenchName("Before");
    trace.Clear();
  }

  static void SwitchOn() { vel::SetProjectActivationLevel(1); }

  VELEventSubscriber* Dispatcher() { return participant->Frame().GetDispatcher(); }

  // The names that the sent messages carry, each checked to be version 0 and
  // nothing else.
  std::vector<std::string> SentNames() {
    std::vector<std::string> names;
    for (const vel::SentMessage& sent : participant->Record().sent) {
      EXPECT_EQ(sent.messenger, "VELAfrCollabWorkbench");
      VELIBBStreamer_var reader;
      VELcoMessengerAdapter::GetAStreamer(reader);
      EXPECT_EQ(reader->BeginUnstream(sent.bytes.data(), static_cast<int>(sent.bytes.size())),
                S_OK);
      int version = -1;
      EXPECT_EQ(reader->UnstreamInt(version), S_OK);
      EXPECT_EQ(version, 0);
      int count = 0;
      EXPECT_EQ(reader->UnstreamStringLength(count), S_OK);
      std::string name(static_cast<std::size_t>(count > 0 ? count : 1), '\0');
      EXPECT_EQ(reader->UnstreamString(name.data()), S_OK);
      name.pop_back();
      EXPECT_EQ(reader->EndUnstream(), S_OK);
      names.push_back(name);
    }
    return names;
  }

  const std::vector<AvailabilityCall>& Availability() { return participant->Record().availability; }
  const Modes& InForce() { return participant->modesInForce; }

  HRESULT Receive(const std::string& iMessage) {
    return workbench.ReceiveMessage(iMessage.data(), static_cast<int>(iMessage.size()));
  }

  // Publishes an access change as the frame would, with the models given.
  void PublishChange(const char* iWorkbench, const char* iWorkshop) {
    VELAfrModelBase* workbenchModel = iWorkbench ? new VELAfrModelBase(iWorkbench) : nullptr;
    VELAfrModelBase* workshopModel = iWorkshop ? new VELAfrModelBase(iWorkshop) : nullptr;
    auto* change = new VELAfrAccessChangedNotification(workbenchModel, workshopModel);
    if (workbenchModel) workbenchModel->Release();
    if (workshopModel) workshopModel->Release();
    Dispatcher()->DispatchCallbacks(VELAfrAccessChangedNotification::ClassName(),
                                    &participant->Frame(), change);
    change->Release();
  }

  VELAfrCollabWorkbench workbench;
};

TEST_F(WorkbenchTest, CreationAndDestructionAreTracedAndTheNameIsKept) {
  {
    VELAfrCollabWorkbench other;
    EXPECT_STREQ(other.GetMessengerName(), "VELAfrCollabWorkbench");
    EXPECT_EQ(other.GetMessengerName(), workbench.GetMessengerName());
    EXPECT_TRUE(other.IsMessengerActive());
  }
  EXPECT_EQ(Lines(),
            (TraceLines{"#VELAfrCollabWorkbench[00000000]", "~VELAfrCollabWorkbench[00000000]"}));
}

TEST_F(WorkbenchTest, EachWorkbenchChangeSendsOneMessageThenPutsTheLeaderModeInForce) {
  SwitchOn();
  ASSERT_EQ(workbench.AddLeaderCallbacks(), S_OK);
  participant->Context().SetWorkbenchName("Part Design");
  EXPECT_EQ(Lines(),
            (TraceLines{kChangedEntry, SendEntry("Part Design"), kSendExit, kChangedExit}));
  EXPECT_EQ(SentNames(), (std::vector<std::string>{"Part Design"}));
  EXPECT_EQ(Availability(), (std::vector<AvailabilityCall>{{128, 1}}));
  EXPECT_EQ(InForce(), (Modes{128}));

  participant->Context().SetWorkbenchName("Drafting");
  EXPECT_EQ(SentNames(), (std::vector<std::string>{"Part Design", "Drafting"}));
  EXPECT_EQ(Availability().back(), (AvailabilityCall{128, 1}));
  EXPECT_EQ(InForce(), (Modes{128}));
}

TEST_F(WorkbenchTest, EnteringAWorkshopSendsItsNameAsTheWorkbench) {
  SwitchOn();
  ASSERT_EQ(workbench.AddLeaderCallbacks(), S_OK);
  participant->Context().SetWorkshopName("Assembly Design");
  EXPECT_EQ(SentNames(), (std::vector<std::string>{"Assembly Design"}));
  EXPECT_EQ(InForce(), (Modes{128}));
}

struct ChangeCase {
  const char* name;
  const char* workbench;  // null: the notification carries none
  const char* workshop;
  std::vector<std::string> sent;
};

void PrintTo(const ChangeCase& iCase, std::ostream* oStream) {
  *oStream << iCase.name;
}

class WorkbenchChangeTest : public WorkbenchTest,
                            public ::testing::WithParamInterface<ChangeCase> {};

// Only the workbench of the notification is sent; the workshop is not looked at.
TEST_P(WorkbenchChangeTest, SendsTheWorkbenchTheNotificationCarries) {
  const ChangeCase& c = GetParam();
  SwitchOn();
  ASSERT_EQ(workbench.AddLeaderCallbacks(), S_OK);
  PublishChange(c.workbench, c.workshop);
  EXPECT_EQ(SentNames(), c.sent);
  if (c.sent.empty()) {
    EXPECT_EQ(Lines(), (TraceLines{kChangedEntry, kChangedExit}));
    EXPECT_TRUE(Availability().empty());
  } else {
    EXPECT_EQ(Lines(), (TraceLines{kChangedEntry, SendEntry(c.sent[0]), kSendExit, kChangedExit}));
    EXPECT_EQ(InForce(), (Modes{128}));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Notifications, WorkbenchChangeTest,
    ::testing::Values(ChangeCase{"workbench", "Part Design", nullptr, {"Part Design"}},
                      ChangeCase{"both", "Assembly Design", "Assembly Design", {"Assembly Design"}},
                      ChangeCase{"workshop_only", nullptr, "Assembly Design", {}},
                      ChangeCase{"neither", nullptr, nullptr, {}}),
    [](const auto& iInfo) { return std::string(iInfo.param.name); });

TEST_F(WorkbenchTest, ANotificationOfAnotherKindOrNoneSendsNothing) {
  SwitchOn();
  ASSERT_EQ(workbench.AddLeaderCallbacks(), S_OK);
  auto* other = new VELNotification();
  Dispatcher()->DispatchCallbacks(VELAfrAccessChangedNotification::ClassName(), nullptr, other);
  other->Release();
  Dispatcher()->DispatchCallbacks(VELAfrAccessChangedNotification::ClassName(), nullptr, nullptr);
  EXPECT_EQ(Lines(), (TraceLines{kChangedEntry, kChangedExit, kChangedEntry, kChangedExit}));
  EXPECT_TRUE(SentNames().empty());
}

TEST_F(WorkbenchTest, ForceSynchroSendsTheCurrentWorkbench) {
  SwitchOn();
  EXPECT_EQ(workbench.ForceSynchro(), S_OK);
  EXPECT_EQ(Lines(), (TraceLines{kForceEntry, SendEntry("Before"), kSendExit, kForceExit}));
  EXPECT_EQ(SentNames(), (std::vector<std::string>{"Before"}));
  EXPECT_EQ(InForce(), (Modes{128}));
}

TEST_F(WorkbenchTest, ForceSynchroWithoutAFrameContextFailsAndSendsNothing) {
  SwitchOn();
  {
    vel::CurrentParticipantScope none(nullptr);
    EXPECT_EQ(workbench.ForceSynchro(), E_FAIL);
  }
  EXPECT_EQ(Lines(), (TraceLines{kForceEntry, kForceExit}));
  EXPECT_TRUE(SentNames().empty());
  EXPECT_TRUE(Availability().empty());
}

// A length field that passes the end of the message; the streamer refuses it
// before anyone sizes a buffer by it.
std::string WithNameLength(std::string iMessage, unsigned int iLength) {
  // The version field (tag and int), then the string's tag and its length.
  for (int i = 0; i < 4; ++i) iMessage[6 + i] = static_cast<char>(iLength >> (8 * i));
  return iMessage;
}

struct ReceiveCase {
  const char* name;
  std::function<void()> setUp;
  std::string message;
  HRESULT result;
  TraceLines lines;
  std::string workbench;  // afterwards; "Before" when nothing was applied
  std::string workshop;
};

void PrintTo(const ReceiveCase& iCase, std::ostream* oStream) {
  *oStream << iCase.name;
}

class WorkbenchReceiveTest : public WorkbenchTest,
                             public ::testing::WithParamInterface<ReceiveCase> {};

TEST_P(WorkbenchReceiveTest, AppliesTheNameThenTheObserverMode) {
  const ReceiveCase& c = GetParam();
  SwitchOn();
  c.setUp();
  EXPECT_EQ(Receive(c.message), c.result);
  EXPECT_EQ(Lines(), c.lines);
  EXPECT_EQ(participant->Context().GetWorkbenchName().Str(), c.workbench);
  EXPECT_EQ(participant->Context().GetWorkshopName().Str(), c.workshop);
  const bool applied = c.workbench != "Before";
  const std::vector<AvailabilityCall> observerMode{{256, 1}};
  EXPECT_EQ(Availability(), applied ? observerMode : std::vector<AvailabilityCall>{});
  EXPECT_EQ(InForce(), applied ? Modes{256} : Modes{});
  EXPECT_TRUE(SentNames().empty());
}

const std::string kDrafting = Compose({0, "Drafting"});

INSTANTIATE_TEST_SUITE_P(
    Messages, WorkbenchReceiveTest,
    ::testing::Values(
        ReceiveCase{"workbench",
                    [] {},
                    kDrafting,
                    S_OK,
                    {kReceiveEntry, "UnstreamString wbName = Drafting", kReceiveExit},
                    "Drafting",
                    ""},
        ReceiveCase{"workshop",
                    [] {},
                    Compose({0, "Assembly Design"}),
                    S_OK,
                    {kReceiveEntry, "UnstreamString wbName = Assembly Design", kReceiveExit},
                    "Assembly Design",
                    "Assembly Design"},
        ReceiveCase{"version_1",
                    [] {},
                    Compose({1, "Drafting"}),
                    S_OK,
                    {kReceiveEntry, "ERROR unknown Version", "UnstreamString wbName = Drafting",
                     kReceiveExit},
                    "Drafting",
                    ""},
        // The leader's empty name: this wire counts the terminator.
        ReceiveCase{"empty_name",
                    [] {},
                    Compose({0, ""}),
                    S_OK,
                    {kReceiveEntry, "UnstreamString wbName = ", kReceiveExit},
                    "",
                    ""},
        ReceiveCase{"length_reported_0",
                    [] { vel::faults::ReportStringLength(0); },
                    Compose({0}),
                    S_OK,
                    {kReceiveEntry, kLengthError, kReceiveExit},
                    "",
                    ""},
        ReceiveCase{"length_reported_negative",
                    [] { vel::faults::ReportStringLength(-3); },
                    Compose({0}),
                    S_OK,
                    {kReceiveEntry, kLengthError, kReceiveExit},
                    "",
                    ""},
        ReceiveCase{"length_query_fails",
                    [] { vel::faults::FailStreamerCall("UnstreamStringLength", 1, kCode); },
                    kDrafting,
                    kCode,
                    {kReceiveEntry, kLengthError, kReceiveExit},
                    "Before",
                    ""},
        ReceiveCase{"length_one_past_the_end",
                    [] {},
                    WithNameLength(kDrafting, static_cast<unsigned>(kDrafting.size() - 10 + 1)),
                    E_FAIL,
                    {kReceiveEntry, kLengthError, kReceiveExit},
                    "Before",
                    ""},
        ReceiveCase{"length_forged_huge",
                    [] {},
                    WithNameLength(kDrafting, 0x7fffffffu),
                    E_FAIL,
                    {kReceiveEntry, kLengthError, kReceiveExit},
                    "Before",
                    ""},
        ReceiveCase{"length_forged_negative",
                    [] {},
                    WithNameLength(kDrafting, 0xffffffffu),
                    E_FAIL,
                    {kReceiveEntry, kLengthError, kReceiveExit},
                    "Before",
                    ""},
        ReceiveCase{"no_name",
                    [] {},
                    Compose({0}),
                    E_FAIL,
                    {kReceiveEntry, kLengthError, kReceiveExit},
                    "Before",
                    ""}),
    [](const auto& iInfo) { return std::string(iInfo.param.name); });

TEST_F(WorkbenchTest, AReceiveWithoutAFrameContextAppliesNothing) {
  SwitchOn();
  {
    vel::CurrentParticipantScope none(nullptr);
    EXPECT_EQ(Receive(kDrafting), S_OK);
  }
  EXPECT_EQ(Lines(), (TraceLines{kReceiveEntry, "UnstreamString wbName = Drafting", kReceiveExit}));
  EXPECT_EQ(participant->Context().GetWorkbenchName().Str(), "Before");
  EXPECT_TRUE(Availability().empty());
}

// What the frame reports while the received name is applied goes nowhere: the
// messenger's own callback and a forced synchronization are both refused.
TEST_F(WorkbenchTest, ChangesReportedWhileApplyingAreNotEchoed) {
  SwitchOn();
  ASSERT_EQ(workbench.AddLeaderCallbacks(), S_OK);
  ChangeHook hook;
  HRESULT forced = S_OK;
  hook.action = [&] { forced = workbench.ForceSynchro(); };
  AddCallback(&hook, Dispatcher(), VELAfrAccessChangedNotification::ClassName(),
              &ChangeHook::OnChange, nullptr);
  EXPECT_EQ(Receive(Compose({0, "Assembly Design"})), S_OK);
  EXPECT_EQ(Lines(), (TraceLines{kReceiveEntry, "UnstreamString wbName = Assembly Design",
                                 kChangedEntry, "ERROR transaction pending", kForceEntry,
                                 "ERROR transaction pending", kReceiveExit}));
  EXPECT_EQ(forced, E_FAIL);
  EXPECT_TRUE(SentNames().empty());
  EXPECT_EQ(participant->Context().GetWorkshopName().Str(), "Assembly Design");

  // Once the receive has ended, the flag is down again.
  hook.action = nullptr;
  participant->Context().SetWorkbenchName("Drafting");
  EXPECT_EQ(SentNames(), (std::vector<std::string>{"Drafting"}));
}

TEST_F(WorkbenchTest, RemovingTheLeaderCallbacksLiftsBothModesAndStopsSending) {
  SwitchOn();
  ASSERT_EQ(workbench.AddLeaderCallbacks(), S_OK);
  participant->Context().SetWorkbenchName("Part Design");
  VELAfrApplyHeaderAvailability(256, 1, nullptr, VELString());
  ASSERT_EQ(InForce(), (Modes{128, 256}));
  participant->Record().availability.clear();
  trace.Clear();

  EXPECT_EQ(workbench.RemoveLeaderCallbacks(), S_OK);
  EXPECT_TRUE(Lines().empty());
  EXPECT_EQ(Availability(), (std::vector<AvailabilityCall>{{128, 0}, {256, 0}}));
  EXPECT_TRUE(InForce().empty());
  participant->Context().SetWorkbenchName("Drafting");
  EXPECT_EQ(SentNames(), (std::vector<std::string>{"Part Design"}));
}

TEST_F(WorkbenchTest, WithoutAnApplicationFrameNothingIsSubscribedOrRemoved) {
  SwitchOn();
  vel::CurrentParticipantScope none(nullptr);
  EXPECT_EQ(workbench.AddLeaderCallbacks(), E_FAIL);
  EXPECT_EQ(workbench.RemoveLeaderCallbacks(), E_FAIL);
  EXPECT_TRUE(Lines().empty());
  EXPECT_EQ(Dispatcher()->CountCallbacks(), 0);
}

// A frame that runs out of memory while it publishes the switch still makes
// the switch, and throws nothing into the messenger.
TEST_F(WorkbenchTest, AReceiveAppliesTheNameWhenTheChangeCannotBePublished) {
  SwitchOn();
  vel::faults::FailAllocation(2);  // the streamer first, then the change's workbench model
  EXPECT_EQ(Receive(kDrafting), S_OK);
  EXPECT_EQ(participant->Context().GetWorkbenchName().Str(), "Drafting");
  EXPECT_EQ(InForce(), (Modes{256}));
}

// The switch is read once per process: each of these runs in a child, which
// starts the program afresh so that no earlier test has read the switch.
TEST_F(WorkbenchTest, SwitchedOffEveryOperationFailsAndTouchesNothing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        vel::SetProjectActivationLevel(0);
        VELAfrApplyHeaderAvailability(128, 1, nullptr, VELString());
        participant->Record().availability.clear();
        EXPECT_EQ(workbench.AddLeaderCallbacks(), E_FAIL);
        EXPECT_EQ(workbench.RemoveLeaderCallbacks(), E_FAIL);
        EXPECT_EQ(workbench.ForceSynchro(), E_FAIL);
        EXPECT_EQ(workbench.SendWorkbenchMessage("Drafting"), E_FAIL);
        EXPECT_EQ(Receive(kDrafting), E_FAIL);
        EXPECT_EQ(participant->Context().GetWorkbenchName().Str(), "Before");
        participant->Context().SetWorkbenchName("Part Design");  // the user's change
        EXPECT_EQ(Lines(),
                  (TraceLines{kOff, kOff, kForceEntry, SendEntry("Before"), kOff, kForceExit,
                              SendEntry("Drafting"), kOff, kReceiveEntry, kOff}));
        EXPECT_EQ(Dispatcher()->CountCallbacks(), 0);
        EXPECT_TRUE(SentNames().empty());
        EXPECT_TRUE(Availability().empty());
        EXPECT_EQ(InForce(), (Modes{128}));
        EndChild();
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
