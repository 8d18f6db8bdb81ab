// Short texts (entity names) read, compared and copied a word at a time,
// without a call: names are mostly a few bytes to a few words long.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace vel::detail {

// iCount bytes, 1 to 8, as one little-endian word.
inline std::uint64_t LoadWord(const char* iBytes, std::size_t iCount) {
  std::uint64_t word = 0;
  std::memcpy(&word, iBytes, iCount);
  return word;
}

// Whether the texts are equal: two loads of each for 4 to 16 bytes.
inline bool SameShortText(std::string_view iA, std::string_view iB) {
  const std::size_t size = iA.size();
  if (size != iB.size()) return false;
  const char* a = iA.data();
  const char* b = iB.data();
  if (size >= 8 && size <= 16)
    return LoadWord(a, 8) == LoadWord(b, 8) &&
           LoadWord(a + size - 8, 8) == LoadWord(b + size - 8, 8);
  if (size >= 4 && size < 8)
    return LoadWord(a, 4) == LoadWord(b, 4) &&
           LoadWord(a + size - 4, 4) == LoadWord(b + size - 4, 4);
  // 1 to 3 bytes: the first, the middle and the last cover them all.
  if (size < 4)
    return size == 0 || (a[0] == b[0] && a[size / 2] == b[size / 2] && a[size - 1] == b[size - 1]);
  return std::memcmp(a, b, size) == 0;
}

// Copies the text to oTo, which has room for it: two stores for 4 to 16 bytes.
inline void CopyShortText(char* oTo, std::string_view iText) {
  const std::size_t size = iText.size();
  const char* from = iText.data();
  if (size >= 8 && size <= 16) {
    const std::uint64_t head = LoadWord(from, 8);
    const std::uint64_t tail = LoadWord(from + size - 8, 8);
    std::memcpy(oTo, &head, 8);
    std::memcpy(oTo + size - 8, &tail, 8);
  } else if (size >= 4 && size < 8) {
    const auto head = static_cast<std::uint32_t>(LoadWord(from, 4));
    const auto tail = static_cast<std::uint32_t>(LoadWord(from + size - 4, 4));
    std::memcpy(oTo, &head, 4);
    std::memcpy(oTo + size - 4, &tail, 4);
  } else if (size > 0 && size < 4) {
    oTo[0] = from[0];
    oTo[size / 2] = from[size / 2];
    oTo[size - 1] = from[size - 1];
  } else if (size > 16) {
    std::memcpy(oTo, from, size);
  }
}

}  // namespace vel::detail
