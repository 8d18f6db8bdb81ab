// The key that the session frame fuzz target seals with, and its seeds.
#pragma once

#include "vel/service/SessionKeys.h"

namespace vel::fuzzing {

inline FrameKey SealKey() {
  KeyBytes bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(7 * i + 1);
  return {SecretKeyBytes(bytes)};
}

}  // namespace vel::fuzzing
