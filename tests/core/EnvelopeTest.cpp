// The envelope that every message is sent and received in: each failure path
// with its trace lines, its result, and the transaction flag afterwards.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/FrameFixture.h"
#include "vel/VELInterfaces.h"
#include "vel/VELWorkbench.h"
#include "window/VELAfrCollabFrmWindow.h"
#include "workbench/VELAfrCollabWorkbench.h"

namespace {

using vel::testing::Compose;
using vel::testing::FrameFixture;
using TraceLines = std::vector<std::string>;

constexpr HRESULT kCode = static_cast<HRESULT>(0x80001234u);
constexpr const char* kSendEntry = "--> VELAfrCollabWorkbench::SendWorkbenchMessage Assembly";
constexpr const char* kSendExit = "<-- VELAfrCollabWorkbench::SendWorkbenchMessage";
constexpr const char* kReceiveEntry = "--> VELAfrCollabWorkbench::ReceiveMessage";
constexpr const char* kReceiveExit = "<-- VELAfrCollabWorkbench::ReceiveMessage";
constexpr const char* kReadName = "UnstreamString wbName = Assembly";

class EnvelopeTest : public FrameFixture {
 protected:
  EnvelopeTest() {
    vel::SetProjectActivationLevel(1);
    participant->Record().recordSentMessages = true;
    Open("Bracket");
    trace.Clear();
  }

  bool LeaderModeApplied() const {
    for (const vel::AvailabilityCall& call : participant->Record().availability)
      if (call.mode == 128 && call.flag == 1) return true;
    return false;
  }

  std::size_t Sent() const { return participant->Record().sent.size(); }

  VELAfrCollabWorkbench workbench;
};

struct SendCase {
  const char* name;
  std::function<void()> fault;
  HRESULT result;
  TraceLines lines;
  bool sent;
  bool leaderMode;
  long releases;  // ReleaseStreamBuffer calls: every path past BeginStream has one
};

void PrintTo(const SendCase& iCase, std::ostream* oStream) {
  *oStream << iCase.name;
}

class SendEnvelopeTest : public EnvelopeTest, public ::testing::WithParamInterface<SendCase> {};

TEST_P(SendEnvelopeTest, TracesReturnsAndLeavesTheFlagClear) {
  const SendCase& c = GetParam();
  vel::faults::CountStreamerCalls("ReleaseStreamBuffer");
  c.fault();
  EXPECT_EQ(workbench.SendWorkbenchMessage("Assembly"), c.result);
  EXPECT_EQ(Lines(), c.lines);
  EXPECT_EQ(vel::faults::StreamerCalls("ReleaseStreamBuffer"), c.releases);
  EXPECT_EQ(Sent(), c.sent ? 1u : 0u);
  EXPECT_EQ(LeaderModeApplied(), c.leaderMode);
  // The flag is clear again: the next send goes out.
  vel::faults::Reset();
  EXPECT_EQ(workbench.SendWorkbenchMessage("Assembly"), S_OK);
  EXPECT_EQ(Sent(), c.sent ? 2u : 1u);
}

INSTANTIATE_TEST_SUITE_P(
    EveryPath, SendEnvelopeTest,
    ::testing::Values(SendCase{"sent", [] {}, S_OK, {kSendEntry, kSendExit}, true, true, 1},
                      SendCase{"no_streamer",
                               [] { vel::faults::WithholdStreamer(true, kCode); },
                               E_FAIL,
                               {kSendEntry, "ERROR no VELIBBStreamer available"},
                               false,
                               false,
                               0},
                      SendCase{"begin_stream",
                               [] { vel::faults::FailStreamerCall("BeginStream", 1, kCode); },
                               kCode,
                               {kSendEntry, "ERROR BeginStream"},
                               false,
                               false,
                               0},
                      SendCase{"version",
                               [] { vel::faults::FailStreamerCall("StreamInt"); },
                               S_OK,
                               {kSendEntry, "ERROR StreamInt for Version", kSendExit},
                               false,
                               true,
                               1},
                      SendCase{"body",
                               [] { vel::faults::FailStreamerCall("StreamString"); },
                               S_OK,
                               {kSendEntry, "ERROR StreamString for iWbName", kSendExit},
                               false,
                               true,
                               1},
                      SendCase{"end_stream",
                               [] { vel::faults::FailStreamerCall("EndStream"); },
                               S_OK,
                               {kSendEntry, "ERROR EndStream", kSendExit},
                               false,
                               true,
                               1}),
    [](const auto& iInfo) { return std::string(iInfo.param.name); });

TEST_F(EnvelopeTest, AFailedVersionWriteStillSendsAWindowMessage) {
  VELAfrCollabFrmWindow window;
  vel::faults::FailStreamerCall("StreamInt");
  EXPECT_EQ(window.SendFrmWindowMessage(3, 0), S_OK);
  EXPECT_TRUE(Traced("ERROR StreamInt for Version"));
  EXPECT_EQ(Sent(), 1u);
}

struct ReceiveCase {
  const char* name;
  std::function<void()> fault;
  std::string message;
  HRESULT result;
  TraceLines lines;
  bool applied;
};

void PrintTo(const ReceiveCase& iCase, std::ostream* oStream) {
  *oStream << iCase.name;
}

class ReceiveEnvelopeTest : public EnvelopeTest,
                            public ::testing::WithParamInterface<ReceiveCase> {};

TEST_P(ReceiveEnvelopeTest, TracesReturnsAndLeavesTheFlagClear) {
  const ReceiveCase& c = GetParam();
  c.fault();
  EXPECT_EQ(workbench.ReceiveMessage(c.message.data(), static_cast<int>(c.message.size())),
            c.result);
  EXPECT_EQ(Lines(), c.lines);
  EXPECT_EQ(participant->Context().GetWorkbenchName().Str(), c.applied ? "Assembly" : "");
  vel::faults::Reset();
  participant->Context().SetWorkbenchName("");
  const std::string good = Compose({0, "Assembly"});
  EXPECT_EQ(workbench.ReceiveMessage(good.data(), static_cast<int>(good.size())), S_OK);
  EXPECT_EQ(participant->Context().GetWorkbenchName().Str(), "Assembly");
}

INSTANTIATE_TEST_SUITE_P(
    EveryPath, ReceiveEnvelopeTest,
    ::testing::Values(ReceiveCase{"applied",
                                  [] {},
                                  Compose({0, "Assembly"}),
                                  S_OK,
                                  {kReceiveEntry, kReadName, kReceiveExit},
                                  true},
                      ReceiveCase{"no_streamer",
                                  [] { vel::faults::WithholdStreamer(true, kCode); },
                                  Compose({0, "Assembly"}),
                                  kCode,
                                  {kReceiveEntry, "ERROR no VELIBBStreamer available"},
                                  false},
                      ReceiveCase{"begin_unstream",
                                  [] { vel::faults::FailStreamerCall("BeginUnstream", 1, kCode); },
                                  Compose({0, "Assembly"}),
                                  kCode,
                                  {kReceiveEntry, "ERROR BeginUnstream"},
                                  false},
                      ReceiveCase{"version_read",
                                  [] { vel::faults::FailStreamerCall("UnstreamInt"); },
                                  Compose({0, "Assembly"}),
                                  S_OK,
                                  {kReceiveEntry, "ERROR UnstreamInt for Version",
                                   "ERROR unknown Version", kReadName, kReceiveExit},
                                  true},
                      ReceiveCase{"unknown_version",
                                  [] {},
                                  Compose({3, "Assembly"}),
                                  S_OK,
                                  {kReceiveEntry, "ERROR unknown Version", kReadName, kReceiveExit},
                                  true},
                      ReceiveCase{"body",
                                  [] { vel::faults::FailStreamerCall("UnstreamString", 1, kCode); },
                                  Compose({0, "Assembly"}),
                                  kCode,
                                  {kReceiveEntry, "ERROR UnstreamString for wbName", kReceiveExit},
                                  false},
                      ReceiveCase{"end_unstream",
                                  [] { vel::faults::FailStreamerCall("EndUnstream"); },
                                  Compose({0, "Assembly"}),
                                  S_FALSE,
                                  {kReceiveEntry, kReadName, "WARNING EndUnstream HR = S_FALSE",
                                   kReceiveExit},
                                  true}),
    [](const auto& iInfo) { return std::string(iInfo.param.name); });

TEST_F(EnvelopeTest, ACallbackEnteredWhileApplyingIsRefusedWithoutAnExitLine) {
  ASSERT_EQ(workbench.AddLeaderCallbacks(), S_OK);
  const std::string message = Compose({0, "Assembly"});
  EXPECT_EQ(workbench.ReceiveMessage(message.data(), static_cast<int>(message.size())), S_OK);
  EXPECT_EQ(Lines(), (TraceLines{kReceiveEntry, kReadName,
                                 "--> VELAfrCollabWorkbench::OnWorkBenchOrShopChanged",
                                 "ERROR transaction pending", kReceiveExit}));
  EXPECT_EQ(Sent(), 0u);
  // Once the receive has ended, the user's own change goes out.
  participant->Context().SetWorkbenchName("Drafting");
  EXPECT_EQ(Sent(), 1u);
}

TEST_F(EnvelopeTest, AWindowMessageWhoseVersionReadFailsIsStillApplied) {
  VELAfrCollabFrmWindow window;
  VELFrmWindow* first = participant->Layout().GetCurrentWindow();
  Open("Gearbox");
  void* answer = nullptr;
  ASSERT_EQ(first->QueryInterface(IID_VELIAfrWindowId, &answer), S_OK);
  static_cast<VELIAfrWindowId*>(answer)->SetWindowId(4);
  static_cast<VELBaseUnknown*>(answer)->Release();
  vel::faults::FailStreamerCall("UnstreamInt");
  const std::string message = Compose({0, 4, 0});
  EXPECT_EQ(window.ReceiveMessage(message.data(), static_cast<int>(message.size())), S_OK);
  EXPECT_TRUE(Traced("ERROR UnstreamInt for Version"));
  EXPECT_TRUE(Traced("ERROR unknown Version"));
  EXPECT_EQ(participant->Layout().GetCurrentWindow(), first);
}

}  // namespace
