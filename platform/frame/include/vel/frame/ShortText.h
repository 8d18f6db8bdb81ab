// Text from outside as a message quotes it: a long one shortened, so that a
// message never repeats megabytes of input.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vel {

namespace detail {

constexpr std::size_t kShortTextLimit = 80;
constexpr std::size_t kShortTextHead = 48;
constexpr std::size_t kShortTextTail = 24;

constexpr bool IsContinuationByte(char iByte) {
  return (static_cast<unsigned char>(iByte) & 0xC0) == 0x80;
}

// The text, or its head and tail cut between whole UTF-8 sequences, between
// iOpen and iClose; the length of a long one after them.
inline std::string Shorten(std::string_view iText, std::string_view iOpen,
                           std::string_view iClose) {
  std::string text(iOpen);
  if (iText.size() <= kShortTextLimit) return text.append(iText).append(iClose);
  std::size_t head = kShortTextHead;
  while (head > 0 && IsContinuationByte(iText[head])) --head;
  std::size_t tail = iText.size() - kShortTextTail;
  while (tail < iText.size() && IsContinuationByte(iText[tail])) ++tail;
  return text.append(iText.substr(0, head))
      .append("...")
      .append(iText.substr(tail))
      .append(iClose)
      .append(" (")
      .append(std::to_string(iText.size()))
      .append(" bytes)");
}

}  // namespace detail

// The text itself when it is short; else its start, "..." and its end, then
// its length: "Deep/E1/E2/E3...E19999/E20000 (120345 bytes)".
inline std::string ShortText(std::string_view iText) {
  return detail::Shorten(iText, "", "");
}

// The same in single quotes, the length after them: 'Deep/E1...E20000' (120345 bytes).
inline std::string Quoted(std::string_view iText) {
  return detail::Shorten(iText, "'", "'");
}

// The text with each long word (between blanks) shortened.
inline std::string ShortWords(std::string_view iText) {
  if (iText.size() <= detail::kShortTextLimit) return std::string(iText);
  std::string shown;
  for (std::size_t at = 0; at <= iText.size();) {
    std::size_t blank = iText.find(' ', at);
    if (blank == std::string_view::npos) blank = iText.size();
    if (at > 0) shown += ' ';
    shown += ShortText(iText.substr(at, blank - at));
    at = blank + 1;
  }
  return shown;
}

}  // namespace vel
