#include "objectmodel/Allocator.h"

#include <new>

#include "system/FaultState.h"

namespace vel::detail {

// Through the C++ allocator, so that whatever replaces it (a memory tracker
// of the frame or of a benchmark) sees the objects too.
void* Allocate(std::size_t iSize) noexcept {
  if (AllocationFails()) return nullptr;
  return ::operator new(iSize == 0 ? 1 : iSize, std::nothrow);
}

void Deallocate(void* iPtr) noexcept {
  ::operator delete(iPtr);
}

}  // namespace vel::detail
