// The keys that the session frame fuzz target seals with, and its seeds: an
// observer's key, and the leader's signing key.
#pragma once

#include <memory>

#include "vel/service/SessionKeys.h"

namespace vel::fuzzing {

inline FrameKey SealKey() {
  KeyBytes bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(7 * i + 1);
  return {SecretKeyBytes(bytes)};
}

inline const std::shared_ptr<const SigningKey>& SignKey() {
  static const auto key = [] {
    KeyBytes bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(5 * i + 3);
    return std::make_shared<const SigningKey>(*SigningKey::FromPrivate(SecretKeyBytes(bytes)));
  }();
  return key;
}

}  // namespace vel::fuzzing
