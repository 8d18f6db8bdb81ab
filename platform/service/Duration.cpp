#include "vel/service/Duration.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "vel/frame/DecimalNumber.h"

namespace vel {
namespace {

struct Unit {
  std::string_view name;
  double milliseconds;
};

constexpr Unit kUnits[] = {{"ms", 1}, {"s", 1e3}, {"min", 60e3}, {"m", 60e3}, {"h", 3600e3}};

// A whole number, or one with a fraction; no sign, no exponent.
std::optional<double> Number(std::string_view iText) {
  if (iText.empty() || !(iText.front() >= '0' && iText.front() <= '9')) return std::nullopt;
  return ParseDecimal(iText, DecimalForm::Fixed);
}

}  // namespace

std::optional<std::chrono::milliseconds> ParseDuration(std::string_view iText) {
  const std::size_t unitAt = iText.find_first_not_of("0123456789.");
  const std::string_view unit = unitAt == std::string_view::npos ? "s" : iText.substr(unitAt);
  const std::optional<double> number = Number(iText.substr(0, unitAt));
  if (!number) return std::nullopt;
  for (const Unit& each : kUnits) {
    if (unit != each.name) continue;
    const double milliseconds = std::round(*number * each.milliseconds);
    if (milliseconds > static_cast<double>(std::numeric_limits<std::int32_t>::max()))
      return std::nullopt;
    return std::chrono::milliseconds(static_cast<std::int64_t>(milliseconds));
  }
  return std::nullopt;
}

std::string FormatDuration(std::chrono::milliseconds iDuration) {
  const long long ms = iDuration.count();
  const auto inUnit = [ms](long long iUnit, const char* iName) {
    const long long tenths = (ms * 10 + iUnit / 2) / iUnit;
    char text[48];
    if (tenths % 10 == 0)
      std::snprintf(text, sizeof text, "%lld %s", tenths / 10, iName);
    else
      std::snprintf(text, sizeof text, "%lld.%lld %s", tenths / 10, tenths % 10, iName);
    return std::string(text);
  };
  if (ms < 1000) return inUnit(1, "ms");
  if (ms < 60'000) return inUnit(1000, "s");
  if (ms < 3'600'000) return inUnit(60'000, "min");
  return inUnit(3'600'000, "h");
}

}  // namespace vel
