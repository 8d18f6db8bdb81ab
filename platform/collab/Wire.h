// The byte encoding of collaboration messages. Little-endian; every field
// starts with a tag byte naming its type:
//   int        0x01  int32
//   string     0x02  uint32 length (terminator included), bytes, NUL
//   path       0x03  path body
//   path list  0x04  uint32 count, count path bodies
// A path body is: uint8 flags (1 = withheld), uint32 entity count, then per
// entity uint8 link (0 = full identifier, 1 = name of a child of the entity
// before), uint32 length, bytes (no terminator).
#pragma once

#include <cstdint>

namespace vel::wire {

enum Tag : std::uint8_t { kInt = 0x01, kString = 0x02, kPath = 0x03, kPathList = 0x04 };
enum PathFlags : std::uint8_t { kWithheld = 0x01 };
enum Link : std::uint8_t { kIdentifier = 0, kChild = 1 };

// The smallest path body: flags and an entity count of 0.
inline constexpr std::size_t kMinPathBody = 1 + 4;
// The smallest entity record: link and a length.
inline constexpr std::size_t kMinEntity = 1 + 4;

}  // namespace vel::wire
