// Durations as people write them in settings and read them in messages.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "vel/service/Duration.h"

namespace {

using std::chrono::milliseconds;

TEST(DurationTest, ReadsEachUnitAndRefusesAnythingElse) {
  const struct {
    const char* text;
    std::optional<milliseconds> duration;
  } cases[] = {
      {"3s", milliseconds(3000)},   {"1500ms", milliseconds(1500)}, {"1.5s", milliseconds(1500)},
      {"2m", milliseconds(120000)}, {"2min", milliseconds(120000)}, {"1h", milliseconds(3600000)},
      {"4", milliseconds(4000)},    {"0", milliseconds(0)},         {"", std::nullopt},
      {"s", std::nullopt},          {"-1s", std::nullopt},          {"3 s", std::nullopt},
      {"3sec", std::nullopt},       {"1e3ms", std::nullopt},        {"9999999h", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(vel::ParseDuration(c.text), c.duration) << c.text;
}

TEST(DurationTest, TellsTheLargestUnitToATenth) {
  const struct {
    long long ms;
    const char* text;
  } cases[] = {{0, "0 ms"},     {999, "999 ms"},    {1000, "1 s"},     {1500, "1.5 s"},
               {59960, "60 s"}, {90000, "1.5 min"}, {300000, "5 min"}, {7200000, "2 h"}};
  for (const auto& c : cases) EXPECT_EQ(vel::FormatDuration(milliseconds(c.ms)), c.text) << c.ms;
}

}  // namespace
