// The frame's allocator, shared by every object of the object model.
#pragma once

#include <cstddef>

namespace vel::detail {

// Null when the memory cannot be had (or a test asked for a failure).
void* Allocate(std::size_t iSize) noexcept;
void Deallocate(void* iPtr) noexcept;

}  // namespace vel::detail
