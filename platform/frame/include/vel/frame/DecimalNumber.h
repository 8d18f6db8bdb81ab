// A decimal number written as settings and cameras write them, read the same
// whatever the process's locale: std::from_chars where the standard library
// has it for floating point, else a stream in the classic locale that takes
// the same texts (no blank, no '+', nothing after the number).
#pragma once

#include <optional>
#include <string_view>

namespace vel {

enum class DecimalForm {
  General,  // with an exponent or without
  Fixed,    // without an exponent
};

std::optional<double> ParseDecimal(std::string_view iText, DecimalForm iForm);

}  // namespace vel
