#include "vel/frame/DecimalNumber.h"

#include <charconv>
#include <locale>
#include <sstream>
#include <string>

namespace vel {

std::optional<double> ParseDecimal(std::string_view iText, DecimalForm iForm) {
  if (iText.empty()) return std::nullopt;
  double value = 0;
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
  const char* end = iText.data() + iText.size();
  const auto [stop, error] = std::from_chars(
      iText.data(), end, value,
      iForm == DecimalForm::Fixed ? std::chars_format::fixed : std::chars_format::general);
  if (error != std::errc() || stop != end) return std::nullopt;
#else
  // A library without floating-point from_chars (libc++ 14, in WebAssembly).
  const char first = iText.front();
  if (!(first == '-' || first == '.' || (first >= '0' && first <= '9'))) return std::nullopt;
  if (iForm == DecimalForm::Fixed && iText.find_first_of("eE") != std::string_view::npos)
    return std::nullopt;
  std::istringstream in{std::string(iText)};
  in.imbue(std::locale::classic());
  in >> std::noskipws >> value;
  if (in.fail() || in.peek() != std::char_traits<char>::eof()) return std::nullopt;
#endif
  return value;
}

}  // namespace vel
