// The frame's allocator, shared by every object of the object model.
#pragma once

#include <cstddef>

namespace vel::detail {

// Null when the memory cannot be had (or a test asked for a failure).
void* Allocate(std::size_t iSize) noexcept;
void Deallocate(void* iPtr) noexcept;

// An object that the frame keeps for reuse instead of destroying it is not
// alive: parking takes it out of vel::LiveObjectCount, taking it back puts it
// in again (iCount negative). Parking happens on the frame's thread only.
extern long parkedObjects;
inline void CountParked(long iCount) noexcept {
  parkedObjects += iCount;
}

}  // namespace vel::detail
