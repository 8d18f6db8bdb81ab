// Class and interface ids derived from names, so that they are the same in
// every process and need no registry of their own.
#pragma once

#include <cstdint>
#include <string_view>

#include "vel/VELGUID.h"

namespace vel::detail {

constexpr std::uint64_t Fnv1a(std::string_view iText, std::uint64_t iSeed) {
  std::uint64_t hash = iSeed;
  for (char c : iText) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ull;
  }
  return hash;
}

constexpr VELGUID GuidOf(std::string_view iName) {
  const std::uint64_t high = Fnv1a(iName, 0xcbf29ce484222325ull);
  const std::uint64_t low = Fnv1a(iName, 0x84222325cbf29ce4ull);
  VELGUID guid;
  guid.data1 = static_cast<std::uint32_t>(high >> 32);
  guid.data2 = static_cast<std::uint16_t>(high >> 16);
  guid.data3 = static_cast<std::uint16_t>(high);
  for (int i = 0; i < 8; ++i) guid.data4[i] = static_cast<std::uint8_t>(low >> (8 * i));
  return guid;
}

}  // namespace vel::detail
