// The message of the hand-written selection sync: the count of identifiers
// ("Doc/Body/Pad"), then each behind its length, four bytes little-endian
// apiece, every length checked against the bytes left on reading.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

inline void AppendU32(std::string& ioBytes, std::uint32_t iValue) {
  const char bytes[4] = {static_cast<char>(iValue), static_cast<char>(iValue >> 8),
                         static_cast<char>(iValue >> 16), static_cast<char>(iValue >> 24)};
  ioBytes.append(bytes, 4);
}

inline std::string IdentifierMessage(const std::vector<std::string>& iIdentifiers) {
  std::string bytes;
  AppendU32(bytes, static_cast<std::uint32_t>(iIdentifiers.size()));
  for (const std::string& identifier : iIdentifiers) {
    AppendU32(bytes, static_cast<std::uint32_t>(identifier.size()));
    bytes += identifier;
  }
  return bytes;
}

// A message read: its count, then its identifiers one by one from byte
// offsets on (the format of ListResolution.h's IdentifierBodies).
struct IdentifierMessageReader {
  std::string_view bytes;

  bool U32(std::size_t& ioAt, std::uint32_t& oValue) const {
    if (ioAt > bytes.size() || bytes.size() - ioAt < 4) return false;
    std::memcpy(&oValue, bytes.data() + ioAt, 4);
    ioAt += 4;
    return true;
  }
  // The count, with ioAt past it; false when the message cannot hold as many.
  bool Count(std::size_t& ioAt, std::uint32_t& oCount) const {
    return U32(ioAt, oCount) && oCount <= (bytes.size() - ioAt) / 4;
  }
  bool Identifier(std::size_t& ioAt, std::string_view& oText) const {
    std::uint32_t length = 0;
    if (!U32(ioAt, length) || length > bytes.size() - ioAt) return false;
    oText = bytes.substr(ioAt, length);
    ioAt += length;
    return true;
  }
};

}  // namespace bench
