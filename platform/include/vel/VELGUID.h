// Class and interface identifiers.
#pragma once

#include <cstdint>
#include <cstring>

#include "vel/VELTypes.h"

struct VELGUID {
  std::uint32_t data1 = 0;
  std::uint16_t data2 = 0;
  std::uint16_t data3 = 0;
  std::uint8_t data4[8] = {};

  // As two words, inline: every interface query compares a few.
  friend bool operator==(const VELGUID& iA, const VELGUID& iB) {
    std::uint64_t a[2];
    std::uint64_t b[2];
    std::memcpy(a, &iA, sizeof a);
    std::memcpy(b, &iB, sizeof b);
    return ((a[0] ^ b[0]) | (a[1] ^ b[1])) == 0;
  }
};
static_assert(sizeof(VELGUID) == 2 * sizeof(std::uint64_t));
using IID = VELGUID;
using CLSID = VELGUID;

// Interface ids of the platform interfaces.
extern VEL_EXPORT const IID IID_VELBaseUnknown;
extern VEL_EXPORT const IID IID_VELIcoMessenger;
extern VEL_EXPORT const IID IID_VELICreateInstance;
extern VEL_EXPORT const IID IID_VELIAfrCommandHeadersAvailability;
extern VEL_EXPORT const IID IID_VELIAfrWindowId;
extern VEL_EXPORT const IID IID_VELIBBStreamer;
extern VEL_EXPORT const IID IID_VELIICoReview;
