// The allocator of tables that grow large and are read at random (indexes
// of many children or many selected members): from 2 MiB on, their memory is
// aligned on huge pages and the kernel is asked to back it with them, which
// spares most of the address translation misses of random reads. Below that,
// and wherever huge pages are not offered, it is plain memory.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <memory>
#include <new>

namespace vel {

template <class T>
class LargeTableAllocator {
 public:
  using value_type = T;

  LargeTableAllocator() = default;
  template <class U>
  explicit LargeTableAllocator(const LargeTableAllocator<U>& /*iOther*/) noexcept {}

  T* allocate(std::size_t iCount) {
    const std::size_t bytes = iCount * sizeof(T);
    if (bytes < kHugePage) return std::allocator<T>().allocate(iCount);
    const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* memory = ::operator new (rounded, std::align_val_t{kHugePage});
    // Advice only: without huge pages the table works the same.
    madvise(memory, rounded, MADV_HUGEPAGE);
    return static_cast<T*>(memory);
  }

  void deallocate(T* iMemory, std::size_t iCount) noexcept {
    if (iCount * sizeof(T) < kHugePage)
      std::allocator<T>().deallocate(iMemory, iCount);
    else
      ::operator delete (iMemory, std::align_val_t{kHugePage});
  }

  template <class U>
  bool operator==(const LargeTableAllocator<U>& /*iOther*/) const noexcept {
    return true;
  }

 private:
  static constexpr std::size_t kHugePage = std::size_t{2} << 20;
};

}  // namespace vel
