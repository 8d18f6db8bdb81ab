// The strings that hold the layers together: the messenger names that the
// service's rules tell apart are those the module gives its messengers, and
// the variables that coreview hides are, one for one, the module's switches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "Platform.h"
#include "availability/VELEAppFrmCommandHeadersAvailability.h"
#include "selection/VELAfrCollabSelection.h"
#include "uiactivation/VELAfrCollabUIActivation.h"
#include "vel/frame/ObjectModel.h"
#include "vel/frame/Participant.h"
#include "vel/frame/Settings.h"
#include "vel/service/CoReviewRules.h"
#include "workbench/VELAfrCollabWorkbench.h"

namespace {

TEST(ContractTest, TheMessengersThatTheRulesNameAreTheModulesByTheirOwnNames) {
  vel::DocumentLibrary library;
  vel::Participant participant("leader", library);
  vel::MessengerSet messengers(participant);
  std::vector<std::string> names;
  for (const auto& [component, messenger] : messengers.All()) {
    // The service finds a receiver by its component, a message comes with
    // the name its messenger gives.
    EXPECT_EQ(std::string(messenger->GetMessengerName()), component);
    names.push_back(component);
  }
  EXPECT_NE(std::find(names.begin(), names.end(), vel::rules::kWindowMessenger), names.end());
}

// Which of the module's switched synchronizations are off, one bit each in
// the order of coreview's list.
int SwitchedOff() {
  vel::DocumentLibrary library;
  vel::Participant participant("leader", library);
  vel::CurrentParticipantScope scope(&participant);
  VELEAppFrmCommandHeadersAvailability availability;
  availability.ApplyCommandHeadersAvailability(128);
  const bool on[] = {VELAfrCollabSelection::IsSynchronizationEnabled(),
                     VELAfrCollabUIActivation::IsSynchronizationEnabled(),
                     VELAfrCollabWorkbench::IsSynchronizationEnabled(),
                     !participant.Record().availability.empty()};
  int off = 0;
  for (std::size_t i = 0; i < std::size(on); ++i)
    if (!on[i]) off |= 1 << i;
  return off;
}

class SwitchVariableTest : public ::testing::TestWithParam<int> {};

// Each case in a process of its own: the switches are read once per process.
TEST_P(SwitchVariableTest, TurnsOffOneSynchronizationOfTheModuleAndNoOther) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const int index = GetParam();
  EXPECT_EXIT(
      {
        vel::SetProjectActivationLevel(1);
        vel::SetEnvironmentVariable(coreview::kSwitchVariables[index], "0");
        std::exit(SwitchedOff());
      },
      ::testing::ExitedWithCode(1 << index), "");
}

INSTANTIATE_TEST_SUITE_P(CoreviewsList, SwitchVariableTest,
                         ::testing::Range(0,
                                          static_cast<int>(std::size(coreview::kSwitchVariables))),
                         [](const auto& iInfo) {
                           return std::string(coreview::kSwitchVariables[iInfo.param]);
                         });

TEST(SwitchVariableTest, WithNoneSetEverySynchronizationIsOnAtLevelOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        vel::SetProjectActivationLevel(1);
        for (const char* name : coreview::kSwitchVariables)
          vel::SetEnvironmentVariable(name, std::nullopt);
        std::exit(SwitchedOff());
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
