// STEP documents between processes, through a nats-server of the test's own:
// a co-review over them ends as it does in one process, and an observer that
// reads its own copy of the file follows the leader's selection of it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "NatsServer.h"
#include "StepSamples.h"

namespace {

using Json = nlohmann::json;
using vel::step::testing::ReadBytes;
using vel::step::testing::SampleFolder;
using vel::step::testing::WriteBytes;

// Without the messages counts, which differ by design, and who takes part,
// which only a review between processes tells.
Json WithoutCounts(Json iState) {
  for (Json& participant : iState["participants"]) participant.erase("messages");
  iState.erase("presence");
  return iState;
}

class DistributedStepTest : public SampleFolder {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.Running()) << server.Error();
    // Observers keep their keys in the test's folder: the cases may run at once.
    setenv("XDG_STATE_HOME", (folder / "state").c_str(), 1);
    for (const char* sample : {"gearbox.step", "bolted-plate.step", "co-review.review"})
      Copy(sample);
  }

  // The leader writes the invite that the observer takes part with; neither
  // waits for the other for ever.
  vel::step::testing::CoreviewRun LeadAndObserve(const std::string& iLead,
                                                 const std::string& iObserve) {
    const std::string nats = " --session step-copy --nats " + server.Url();
    return Shell("timeout 60 '" COREVIEW "' lead --invite step.invite " + iLead + nats +
                 " & leader=$!; for i in $(seq 400); do [ -s step.invite ] && break; sleep 0.05; "
                 "done; timeout 60 '" COREVIEW "' observe --invite step.invite " +
                 iObserve + nats +
                 " >observer.out 2>observer.err & wait $leader; status=$?; wait; exit $status");
  }

  vel::testing::NatsServer server;
};

TEST_F(DistributedStepTest, ACoReviewOverStepDocumentsEndsAsInOneProcess) {
  const auto embedded = Coreview("run co-review.review --observers 2 --json embedded.json");
  ASSERT_EQ(embedded.status, 0) << embedded.err;
  const auto distributed =
      Coreview("run co-review.review --observers 2 --json distributed.json --nats " + server.Url());
  ASSERT_EQ(distributed.status, 0) << distributed.err;
  EXPECT_EQ(WithoutCounts(Json::parse(ReadBytes(folder / "distributed.json"))),
            WithoutCounts(Json::parse(ReadBytes(folder / "embedded.json"))));
}

TEST_F(DistributedStepTest, AnObserverWithACopyOfItsOwnFollowsTheLeader) {
  Copy("gearbox.step", "observer/models/gearbox.step");
  WriteBytes(folder / "lead.review",
             "load gearbox.step\nstart\nleader open gearbox\n"
             "leader select gearbox/Gearbox/Output_stage/Shaft_line/Bearing.2 "
             "gearbox/Gearbox/Input_stage\n"
             "leader edit gearbox/Gearbox/Output_stage/Carter_\xc3\xb8"
             "60\nexpect inStep true\n");
  const auto run = LeadAndObserve(
      "--observers 1 --script lead.review --json lead.json",
      "--name observer1 --document observer/models/gearbox.step --json observer.json");
  ASSERT_EQ(run.status, 0) << run.err << ReadBytes(folder / "observer.err");
  const Json observer = Json::parse(ReadBytes(folder / "observer.json"));
  const Json& state = observer.contains("participants") ? observer["participants"][0] : observer;
  EXPECT_EQ(state["selection"], Json::parse(R"(["gearbox/Gearbox/Output_stage/Shaft_line/Bearing.2",
                                                "gearbox/Gearbox/Input_stage"])"));
  EXPECT_EQ(state["uiActive"],
            "gearbox/Gearbox/Output_stage/Carter_\xc3\xb8"
            "60");
}

// What an observer's copy of the leader's file is, and what it is told.
struct CopyCase {
  const char* name;
  const char* copy;  // the observer's --document, "" for none
  const char* told;
};

void PrintTo(const CopyCase& iCase, std::ostream* oOut) {
  *oOut << iCase.name;
}

class ObserverCopyTest : public DistributedStepTest,
                         public ::testing::WithParamInterface<CopyCase> {};

TEST_P(ObserverCopyTest, AnObserverWithoutTheLeadersContentIsToldAndAppliesNothingOfIt) {
  // The same entities in other bytes: only the digest tells them apart.
  WriteBytes(folder / "observer/same-names/gearbox.step",
             ReadBytes(folder / "gearbox.step") + "\n");
  Copy("bolted-plate.step", "observer/other/gearbox.step");
  WriteBytes(folder / "lead.review",
             "load gearbox.step\nstart\nleader open gearbox\n"
             "leader select gearbox/Gearbox/Input_stage\n"
             "leader view gearbox 100 -100 100 0 0 0 0 0 1 orthographic 200\n");
  const std::string copy =
      *GetParam().copy ? std::string(" --document observer/") + GetParam().copy : std::string();
  const auto run = LeadAndObserve("--observers 1 --script lead.review --json lead.json",
                                  "--name observer1" + copy + " --json observer.json");
  ASSERT_EQ(run.status, 0) << run.err << ReadBytes(folder / "observer.err");
  const std::string told = std::string("coreview: ") + GetParam().told;
  const std::string consequence =
      ": the window 'gearbox' is not opened, and what the leader does there is not applied here";
  const std::string err = ReadBytes(folder / "observer.err");
  const std::size_t at = err.find(told);
  ASSERT_NE(at, std::string::npos) << err;
  EXPECT_NE(err.find(consequence, at), std::string::npos) << err;
  const Json observer = Json::parse(ReadBytes(folder / "observer.json"))["participants"][0];
  EXPECT_EQ(observer["windows"], Json::array());
  EXPECT_EQ(observer["selection"], Json::array());
  EXPECT_EQ(observer["view"]["cameras"], Json::array());
  ASSERT_FALSE(observer["notices"].empty());
  const std::string notice = observer["notices"].back()["message"].get<std::string>();
  EXPECT_EQ(notice.rfind(GetParam().told, 0), 0u) << notice;
  EXPECT_NE(notice.find(consequence), std::string::npos) << notice;
  // The leader's own run goes on, and says that the observer is not in step.
  const Json lead = Json::parse(ReadBytes(folder / "lead.json"));
  EXPECT_FALSE(lead["inStep"].get<bool>());
}

INSTANTIATE_TEST_SUITE_P(
    Copies, ObserverCopyTest,
    ::testing::Values(
        CopyCase{"Missing", "",
                 "document 'gearbox' is missing here (the leader's is read from a file, SHA-256 "},
        CopyCase{"OtherContent", "other/gearbox.step",
                 "document 'gearbox' differs from the leader's: this copy's SHA-256 is "},
        CopyCase{"SameNamesOtherBytes", "same-names/gearbox.step",
                 "document 'gearbox' differs from the leader's: this copy's SHA-256 is "}),
    [](const auto& iInfo) { return std::string(iInfo.param.name); });

}  // namespace
