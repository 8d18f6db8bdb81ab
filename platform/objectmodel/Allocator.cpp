#include "objectmodel/Allocator.h"

#include <cstdlib>

#include "system/FaultState.h"

namespace vel::detail {

void* Allocate(std::size_t iSize) noexcept {
  if (AllocationFails()) return nullptr;
  return std::malloc(iSize == 0 ? 1 : iSize);
}

void Deallocate(void* iPtr) noexcept {
  std::free(iPtr);
}

}  // namespace vel::detail
