// The key that the session frame fuzz target seals with, and its seeds.
#pragma once

#include "vel/service/SessionKeys.h"

namespace vel::fuzzing {

inline FrameKey SealKey() {
  FrameKey key;
  for (std::size_t i = 0; i < key.bytes.size(); ++i)
    key.bytes[i] = static_cast<std::uint8_t>(7 * i + 1);
  return key;
}

}  // namespace vel::fuzzing
