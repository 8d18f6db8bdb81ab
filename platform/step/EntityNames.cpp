#include "vel/step/EntityNames.h"

namespace vel::step {
namespace {

bool IsBlank(unsigned char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// Length of the UTF-8 character at iAt, or 0 when the bytes there are not one.
std::size_t CharacterLength(std::string_view iText, std::size_t iAt) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(iText[i]); };
  const unsigned char lead = byte(iAt);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (iAt + length > iText.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = byte(iAt + i);
    if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return 0;
  }
  return length;
}

}  // namespace

std::string CleanName(std::string_view iRaw) {
  while (!iRaw.empty() && IsBlank(static_cast<unsigned char>(iRaw.front()))) iRaw.remove_prefix(1);
  while (!iRaw.empty() && IsBlank(static_cast<unsigned char>(iRaw.back()))) iRaw.remove_suffix(1);
  std::string name;
  bool replacing = false;
  for (std::size_t at = 0; at < iRaw.size();) {
    const auto c = static_cast<unsigned char>(iRaw[at]);
    const std::size_t length = CharacterLength(iRaw, at);
    const bool bad = length == 0 || c == '/' || IsBlank(c) || c < 0x20 || c == 0x7F;
    if (bad) {
      if (!replacing) {
        if (name.size() + 1 > kMaxNameBytes) break;
        name += '_';
      }
      replacing = true;
      at += length == 0 ? 1 : length;
      continue;
    }
    if (name.size() + length > kMaxNameBytes) break;
    name.append(iRaw.substr(at, length));
    replacing = false;
    at += length;
  }
  return name;
}

std::string Printable(std::string_view iText) {
  constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(iText.size());
  for (std::size_t at = 0; at < iText.size();) {
    const auto c = static_cast<unsigned char>(iText[at]);
    const std::size_t length = CharacterLength(iText, at);
    if (length == 0 || c < 0x20 || c == 0x7F) {
      text.append("\\x").append(1, kHex[c >> 4]).append(1, kHex[c & 0xF]);
      ++at;
      continue;
    }
    text.append(iText.substr(at, length));
    at += length;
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
