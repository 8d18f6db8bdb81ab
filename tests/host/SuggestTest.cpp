// "Did you mean": slips of the keyboard find their name, other words none.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Suggest.h"

namespace coreview {
namespace {

struct SuggestCase {
  const char* name;
  std::string word;
  std::vector<std::string> candidates;
  std::optional<std::string> closest;
};
void PrintTo(const SuggestCase& iCase, std::ostream* oOut) {
  *oOut << iCase.name;
}

class ClosestMatchTest : public ::testing::TestWithParam<SuggestCase> {};

TEST_P(ClosestMatchTest, FindsTheNearestNameOnly) {
  EXPECT_EQ(ClosestMatch(GetParam().word, GetParam().candidates), GetParam().closest);
}

const std::vector<std::string> kCommands = {"demo", "run", "shell", "lead", "observe"};

INSTANTIATE_TEST_SUITE_P(
    Words, ClosestMatchTest,
    ::testing::Values(
        SuggestCase{"letterAdded", "demoo", kCommands, "demo"},
        SuggestCase{"letterDropped", "shel", kCommands, "shell"},
        SuggestCase{"letterChanged", "rub", kCommands, "run"},
        SuggestCase{"neighboursSwapped", "obsreve", kCommands, "observe"},
        SuggestCase{"twoSlipsInALongWord",
                    "Brakcet/Body/Pd.1",
                    {"Bracket/Body/Pad.1"},
                    "Bracket/Body/Pad.1"},
        SuggestCase{"theNearestOfSeveral", "Pad.12", {"Pad.1", "Pad.12x", "Pad.13"}, "Pad.1"},
        SuggestCase{"equallyNearGivesTheFirst", "Pad.3", {"Pad.1", "Pad.2"}, "Pad.1"},
        SuggestCase{"tooFar", "dance", kCommands, std::nullopt},
        SuggestCase{"twoSlipsInAShortWord", "rnn", {"demo", "lead"}, std::nullopt},
        SuggestCase{"theWordItself", "run", {"run"}, std::nullopt},
        SuggestCase{"noCandidate", "run", {}, std::nullopt},
        SuggestCase{"aHugeWordIsNoSlip", std::string(1'000'000, 'r'), kCommands, std::nullopt},
        SuggestCase{"caseOnly", "GEARBOX", {"Gear.12T", "Gearbox"}, "Gearbox"},
        SuggestCase{"caseBeforeASlip", "body", {"Bodz", "Body"}, "Body"},
        SuggestCase{"shortened", "docs", {"documents", "entities"}, "documents"},
        SuggestCase{"shortenedAsTwo", "sel", {"select", "select-add"}, std::nullopt},
        SuggestCase{"tooShortToBeShortened", "do", {"documents"}, std::nullopt},
        SuggestCase{"anotherFirstLetter", "ocs", {"documents"}, std::nullopt}),
    [](const auto& iInfo) { return std::string(iInfo.param.name); });

TEST(DidYouMeanTest, ShowsTheMatchOrNothing) {
  EXPECT_EQ(DidYouMean("strat", {"start", "end"}), " (did you mean 'start'?)");
  EXPECT_EQ(DidYouMean("begin", {"start", "end"}), "");
}

}  // namespace
}  // namespace coreview
