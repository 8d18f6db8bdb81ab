// coreview's writes, every one checked: standard output full or closed, a
// trace or JSON file on a device that refuses writes. What could not be
// written is told with its cause and the status is not 0; nothing that was
// written lands where it does not belong.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

#include "CoreviewFixture.h"

namespace {

using coreview::testing::CoreviewTest;
using coreview::testing::kCaseName;
using coreview::testing::Read;
using coreview::testing::Result;
using coreview::testing::Write;
using ::testing::EndsWith;
using ::testing::HasSubstr;

const std::string kFull = "cannot be written (No space left on device)\n";

struct WriteCase {
  const char* name;
  std::string arguments;
  std::string output;  // where standard output goes: a redirection's target
  std::string message;
  std::string input = "";
};
void PrintTo(const WriteCase& iCase, std::ostream* oOut) {
  *oOut << iCase.name;
}

class WriteFailureTest : public CoreviewTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(WriteFailureTest, IsToldWithItsCauseAndTheStatusOfBadInput) {
  Write(folder / "s.review", "start\nleader open Bracket\n");
  const Result result = Run(GetParam().arguments, "", GetParam().input, {}, GetParam().output);
  EXPECT_EQ(result.status, 2) << result.err;
  EXPECT_THAT(result.err, EndsWith(GetParam().message));
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, WriteFailureTest,
    ::testing::Values(WriteCase{"timelineOnAFullDevice", "demo", "/dev/full",
                                "coreview: standard output: " + kFull},
                      WriteCase{"jsonOnAFullDevice", "run s.review --json -", "/dev/full",
                                "\ncoreview: standard output: " + kFull},
                      WriteCase{"traceOnAFullDevice", "run s.review --trace -", "/dev/full",
                                "coreview: standard output: " + kFull},
                      WriteCase{"helpOnAFullDevice", "--help", "/dev/full",
                                "coreview: standard output: " + kFull},
                      WriteCase{"shellOnAFullDevice", "shell", "/dev/full",
                                "coreview: standard output: " + kFull, "start\nprint\n"},
                      WriteCase{
                          "closedStandardOutput", "demo", "&-",
                          "coreview: standard output: cannot be written (Bad file descriptor)\n"},
                      WriteCase{"traceFileOnAFullDevice", "demo --trace /dev/full", "out.txt",
                                "coreview: /dev/full: " + kFull},
                      WriteCase{"jsonFileOnAFullDevice", "demo --json /dev/full", "out.txt",
                                "coreview: /dev/full: " + kFull}),
    kCaseName);

// A file opened while standard output is closed would take its number: the
// timeline would go into the JSON file.
TEST_F(CoreviewTest, AClosedStandardOutputSendsNothingIntoTheFilesOfTheRun) {
  Write(folder / "s.review", "start\nleader open Bracket\n");
  const Result result = Run("run s.review --json state.json --trace s.trace", "", "", {}, "&-");
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, "coreview: standard output: cannot be written (Bad file descriptor)\n");
  const auto state = nlohmann::json::parse(Read(folder / "state.json"));
  EXPECT_EQ(state["participants"][1]["windows"][0]["name"], "Bracket");
  const std::string trace = Read(folder / "s.trace");
  EXPECT_THAT(trace, HasSubstr("leader: "));
  EXPECT_THAT(trace, ::testing::Not(HasSubstr("observers in step")));
}

}  // namespace
