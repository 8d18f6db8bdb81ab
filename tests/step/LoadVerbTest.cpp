// The verb load as scripts write it: its file and name, and a clear reason
// for every line that is not one.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "Script.h"

namespace {

using coreview::Command;

struct LoadCase {
  const char* name;
  std::string line;
  std::vector<std::string> args;  // empty: refused
  std::string error;
};
void PrintTo(const LoadCase& iCase, std::ostream* oOut) {
  *oOut << iCase.name;
}

class LoadVerbTest : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadVerbTest, ReadsTheFileAndNameOrSaysWhyNot) {
  const auto parsed = coreview::ParseLine(GetParam().line);
  if (GetParam().args.empty()) {
    EXPECT_EQ(parsed.GetStatus(),
              vel::Status::BadInput(GetParam().error + " (usage: load FILE [as NAME])"));
    return;
  }
  ASSERT_TRUE(parsed && *parsed) << parsed.GetStatus().Why();
  const Command& command = **parsed;
  EXPECT_EQ(command.verb, coreview::Verb::Load);
  EXPECT_FALSE(coreview::IsParticipantVerb(command.verb));
  EXPECT_EQ(command.args, GetParam().args);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LoadVerbTest,
    ::testing::Values(LoadCase{"file", "load models/gearbox.step", {"models/gearbox.step"}, ""},
                      LoadCase{"fileAndName",
                               "load \"my gearbox.step\" as Box  # a comment",
                               {"my gearbox.step", "Box"},
                               ""},
                      LoadCase{"noFile", "load", {}, "missing argument FILE"},
                      LoadCase{"emptyFile", "load \"\"", {}, "empty file name"},
                      LoadCase{"notAs", "load a.step b", {}, "unexpected argument 'b'"},
                      LoadCase{"noName", "load a.step as", {}, "missing argument NAME after 'as'"},
                      LoadCase{"badName", "load a.step as a/b", {}, "document name contains '/'"},
                      LoadCase{
                          "moreAfterTheName", "load a.step as A B", {}, "unexpected argument 'B'"}),
    [](const auto& iInfo) { return std::string(iInfo.param.name); });

}  // namespace
