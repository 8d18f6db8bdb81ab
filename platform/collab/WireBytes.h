// The bytes of a message being read (collab/Wire.h tells the encoding): every
// read is checked against the bytes left and moves past what it read only
// when it succeeds.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "collab/Wire.h"

namespace vel::detail {

struct WireBytes {
  const unsigned char* data = nullptr;
  std::size_t size = 0;

  bool U8(std::size_t& ioAt, std::uint8_t& oValue) const {
    if (ioAt >= size) return false;
    oValue = data[ioAt++];
    return true;
  }
  bool U32(std::size_t& ioAt, std::uint32_t& oValue) const {
    if (ioAt > size || size - ioAt < 4) return false;
    const unsigned char* p = data + ioAt;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(&oValue, p, 4);
    } else {
      oValue = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
               static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    }
    ioAt += 4;
    return true;
  }

  // A path body at ioAt, each entity record handed to iEntity(link, text);
  // false when the body is malformed. One test of the bytes left per record,
  // for its link and length together: a list read parses every path.
  template <class OnEntity>
  bool PathBody(std::size_t& ioAt, bool& oWithheld, OnEntity&& iEntity) const {
    std::size_t at = ioAt;
    if (at > size || size - at < wire::kMinPathBody) return false;
    const std::uint8_t flags = data[at];
    const std::uint32_t count = LoadU32(data + at + 1);
    at += wire::kMinPathBody;
    if ((flags & ~wire::kWithheld) != 0) return false;
    oWithheld = flags != 0;
    if (oWithheld && count != 0) return false;
    // The first entity is given by its identifier; any other may be a child's name.
    std::uint8_t highestLink = wire::kIdentifier;
    for (std::uint32_t i = 0; i < count; ++i) {
      if (size - at < wire::kMinEntity) return false;
      const std::uint8_t link = data[at];
      const std::uint32_t length = LoadU32(data + at + 1);
      at += wire::kMinEntity;
      // A length of 0 wraps around: refused with the lengths past the end.
      if (link > highestLink || std::size_t{length} - 1 >= size - at) return false;
      iEntity(link, std::string_view(reinterpret_cast<const char*>(data + at), length));
      at += length;
      highestLink = wire::kChild;
    }
    ioAt = at;
    return true;
  }

  // Four bytes, little-endian, that the caller checked are there.
  static std::uint32_t LoadU32(const unsigned char* iBytes) {
    std::uint32_t value = 0;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(&value, iBytes, 4);
    } else {
      value = static_cast<std::uint32_t>(iBytes[0]) | static_cast<std::uint32_t>(iBytes[1]) << 8 |
              static_cast<std::uint32_t>(iBytes[2]) << 16 |
              static_cast<std::uint32_t>(iBytes[3]) << 24;
    }
    return value;
  }
};

}  // namespace vel::detail
