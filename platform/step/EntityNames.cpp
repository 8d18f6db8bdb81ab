#include "vel/step/EntityNames.h"

namespace vel::step {
namespace {

bool IsBlank(char32_t c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

bool IsReplaced(char32_t c) {
  return c == '/' || c < 0x20 || c == 0x7F || (c >= 0xD800 && c <= 0xDFFF);
}

// The code point at ioAt, which moves past it; a lone surrogate comes back as itself.
char32_t Next(std::u16string_view iText, std::size_t& ioAt) {
  const char32_t unit = iText[ioAt++];
  if (unit >= 0xD800 && unit <= 0xDBFF && ioAt < iText.size() && iText[ioAt] >= 0xDC00 &&
      iText[ioAt] <= 0xDFFF)
    return 0x10000 + ((unit - 0xD800) << 10) + (iText[ioAt++] - 0xDC00);
  return unit;
}

std::string Utf8(char32_t c) {
  std::string bytes;
  if (c < 0x80) {
    bytes += static_cast<char>(c);
  } else if (c < 0x800) {
    bytes += static_cast<char>(0xC0 | (c >> 6));
    bytes += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    bytes += static_cast<char>(0xE0 | (c >> 12));
    bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    bytes += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    bytes += static_cast<char>(0xF0 | (c >> 18));
    bytes += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    bytes += static_cast<char>(0x80 | (c & 0x3F));
  }
  return bytes;
}

}  // namespace

std::string CleanName(std::u16string_view iRaw) {
  while (!iRaw.empty() && IsBlank(iRaw.front())) iRaw.remove_prefix(1);
  while (!iRaw.empty() && IsBlank(iRaw.back())) iRaw.remove_suffix(1);
  std::string name;
  bool replacing = false;
  for (std::size_t at = 0; at < iRaw.size();) {
    const char32_t c = Next(iRaw, at);
    const bool replaced = IsBlank(c) || IsReplaced(c);
    if (replaced && replacing) continue;
    const std::string bytes = replaced ? "_" : Utf8(c);
    if (name.size() + bytes.size() > kMaxNameBytes) break;
    name += bytes;
    replacing = replaced;
  }
  return name;
}

std::string ToUtf8(std::u16string_view iText) {
  std::string text;
  text.reserve(iText.size());
  for (std::size_t at = 0; at < iText.size();) {
    const char32_t c = Next(iText, at);
    text += Utf8(c >= 0xD800 && c <= 0xDFFF ? 0xFFFD : c);
  }
  return text;
}

std::string Printable(std::string_view iText) {
  constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(iText.size());
  for (char c : iText) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F)
      text.append("\\x").append(1, kHex[byte >> 4]).append(1, kHex[byte & 0xF]);
    else
      text += c;
  }
  return text;
}

std::string SiblingNames::Claim(std::string iName) {
  if (_taken.insert(iName).second) return iName;
  std::size_t& suffix = _nextSuffix.try_emplace(iName, 2).first->second;
  for (;; ++suffix) {
    std::string candidate = iName + "#" + std::to_string(suffix);
    if (_taken.insert(candidate).second) {
      ++suffix;
      return candidate;
    }
  }
}

}  // namespace vel::step
