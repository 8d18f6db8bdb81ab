// The enable switches: the project level and one variable, each read once per
// process. Each case runs in a process of its own, as the switch state is
// process-wide.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <tuple>

#include "availability/VELEAppFrmCommandHeadersAvailability.h"
#include "core/VELAfrCollabSwitch.h"
#include "selection/VELAfrCollabSelection.h"
#include "uiactivation/VELAfrCollabUIActivation.h"
#include "vel/frame/Settings.h"
#include "workbench/VELAfrCollabWorkbench.h"

namespace {

struct Value {
  const char* name;
  std::optional<std::string> text;
  bool convertsToOne;
};

const Value kValues[] = {
    {"unset", std::nullopt, false}, {"one", "1", true},        {"blank_one", " 1", true},
    {"one_abc", "1abc", true},      {"zero_one", "01", true},  {"zero", "0", false},
    {"empty", "", false},           {"letters", "abc", false}, {"two", "2", false},
};

void PrintTo(const Value& iValue, std::ostream* oStream) {
  *oStream << iValue.name;
}

bool Expected(const Value& iValue, int iLevel) {
  if (iValue.convertsToOne) return true;
  if (!iValue.text) return iLevel == 1 || iLevel == 2;
  return iLevel == 2;
}

class SwitchDecisionTest : public ::testing::TestWithParam<std::tuple<Value, int>> {};

TEST_P(SwitchDecisionTest, FollowsTheDecisionTable) {
  const auto& [value, level] = GetParam();
  EXPECT_EXIT(
      {
        vel::SetEnvironmentVariable("UI_COLLABSelection", value.text);
        vel::SetProjectActivationLevel(level);
        std::exit(VELAfrCollabSelection::IsSynchronizationEnabled() ? 0 : 1);
      },
      ::testing::ExitedWithCode(Expected(value, level) ? 0 : 1), "");
}

INSTANTIATE_TEST_SUITE_P(EveryValueAndLevel, SwitchDecisionTest,
                         ::testing::Combine(::testing::ValuesIn(kValues),
                                            ::testing::Values(0, 1, 2)),
                         [](const auto& iInfo) {
                           return std::string(std::get<0>(iInfo.param).name) + "_level" +
                                  std::to_string(std::get<1>(iInfo.param));
                         });

TEST(SwitchTest, TheVariableAndTheLevelAreReadOnceOnly) {
  EXPECT_EXIT(
      {
        vel::SetEnvironmentVariable("UI_COLLABWorkbench", "0");
        vel::SetProjectActivationLevel(1);
        const bool before = VELAfrCollabWorkbench::IsSynchronizationEnabled();
        vel::SetEnvironmentVariable("UI_COLLABWorkbench", "1");
        vel::SetProjectActivationLevel(2);
        std::exit(!before && !VELAfrCollabWorkbench::IsSynchronizationEnabled() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(SwitchTest, EachSwitchReadsItsOwnVariable) {
  EXPECT_EXIT(
      {
        vel::SetProjectActivationLevel(1);
        vel::SetEnvironmentVariable("UI_COLLABSelection", "0");
        vel::SetEnvironmentVariable("UI_COLLABUIActivation", "1");
        const bool ok = !VELAfrCollabSelection::IsSynchronizationEnabled() &&
                        VELAfrCollabUIActivation::IsSynchronizationEnabled() &&
                        VELAfrCollabWorkbench::IsSynchronizationEnabled();
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(SwitchTest, TheLevelIsReadOnTheFirstEvaluationEvenWhenTheVariableDecides) {
  vel::SetEnvironmentVariable("UI_TEST_SWITCH", "1");
  vel::SetProjectActivationLevel(0);
  VELAfrCollabSwitch enable("UI_TEST_SWITCH");
  EXPECT_TRUE(enable.IsEnabled());
  vel::SetEnvironmentVariable("UI_TEST_SWITCH", std::nullopt);
  EXPECT_TRUE(enable.IsEnabled());
  vel::ClearEnvironmentOverrides();
}

}  // namespace
