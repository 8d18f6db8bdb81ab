// A hand-rolled varint format on the wire, the smallest a user would write:
// the count of paths, then each path's identifier behind its length, both as
// LEB128 varints; every varint and length checked against the bytes left on
// reading; the identifiers resolved and made into path elements as the
// streamer does (ListResolution.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ListResolution.h"
#include "WireEnds.h"

namespace bench {

class VarintWire {
 public:
  std::string_view Encode(Ends& iEnds) {
    _bytes.clear();
    PutVarint(_bytes, static_cast<std::uint32_t>(iEnds.paths.Size()));
    for (const VELPathElement* path : iEnds.paths) {
      const std::string identifier = path->Leaf()->Identifier();
      PutVarint(_bytes, static_cast<std::uint32_t>(identifier.size()));
      _bytes += identifier;
    }
    return _bytes;
  }
  bool Decode(Ends& iEnds, std::string_view iBytes, VELListPtrVELPathElement& oPaths) {
    const Message message{iBytes};
    std::size_t at = 0;
    std::uint32_t count = 0;
    // Every identifier takes two bytes at least.
    if (!message.Varint(at, count) || count > (iBytes.size() - at) / 2) return false;
    return _made.Decode(iEnds.receiver, message, at, count, oPaths) && at == iBytes.size();
  }

 private:
  static void PutVarint(std::string& ioBytes, std::uint32_t iValue) {
    while (iValue >= 0x80) {
      ioBytes.push_back(static_cast<char>(iValue | 0x80));
      iValue >>= 7;
    }
    ioBytes.push_back(static_cast<char>(iValue));
  }

  struct Message {
    std::string_view bytes;
    bool Varint(std::size_t& ioAt, std::uint32_t& oValue) const {
      oValue = 0;
      for (unsigned shift = 0; shift < 35; shift += 7) {
        if (ioAt >= bytes.size()) return false;
        const auto byte = static_cast<unsigned char>(bytes[ioAt++]);
        oValue |= static_cast<std::uint32_t>(byte & 0x7f) << shift;
        if ((byte & 0x80) == 0) return true;
      }
      return false;
    }
    bool Identifier(std::size_t& ioAt, std::string_view& oText) const {
      std::uint32_t length = 0;
      if (!Varint(ioAt, length) || length > bytes.size() - ioAt) return false;
      oText = bytes.substr(ioAt, length);
      ioAt += length;
      return true;
    }
  };

  std::string _bytes;
  MadePaths _made;
};

}  // namespace bench
