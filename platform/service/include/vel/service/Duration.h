// Durations as people write and read them: "3s", "500ms", "2m", "1.5s" in
// settings; "3 s", "500 ms", "2 min" in messages.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace vel {

// A number with its unit (ms, s, m or min, h), or a plain number of seconds;
// nothing for any other text, or a duration that is negative or too long to
// count.
std::optional<std::chrono::milliseconds> ParseDuration(std::string_view iText);

// In the largest unit that keeps it whole to a tenth: "500 ms", "1.5 s",
// "3 s", "5 min".
std::string FormatDuration(std::chrono::milliseconds iDuration);

}  // namespace vel
