#include "vel/frame/DecimalNumber.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace vel {
namespace {

struct DecimalCase {
  std::string_view text;
  DecimalForm form;
  std::optional<double> value;
};

TEST(DecimalNumberTest, ReadsTheTextsThatSettingsAndCamerasWrite) {
  const DecimalCase cases[] = {
      {"1.5", DecimalForm::Fixed, 1.5},
      {"0.25", DecimalForm::General, 0.25},
      {"-2", DecimalForm::General, -2},
      {".5", DecimalForm::General, 0.5},
      {"1e3", DecimalForm::General, 1000},
      {"-0.30000000000000004", DecimalForm::General, -0.30000000000000004},
      {"1e3", DecimalForm::Fixed, std::nullopt},
      {"", DecimalForm::General, std::nullopt},
      {"+1", DecimalForm::General, std::nullopt},
      {" 1", DecimalForm::General, std::nullopt},
      {"1 ", DecimalForm::General, std::nullopt},
      {"1.5x", DecimalForm::General, std::nullopt},
      {"1,5", DecimalForm::Fixed, std::nullopt},
      {"x", DecimalForm::General, std::nullopt},
  };
  for (const DecimalCase& each : cases) {
    SCOPED_TRACE(each.text);
    EXPECT_EQ(ParseDecimal(each.text, each.form), each.value);
  }
}

}  // namespace
}  // namespace vel
