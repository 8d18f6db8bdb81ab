/*
 * Replaces the global new and delete operators so that the heap blocks they hand out are counted.
 * The new forms end in Allocate and the delete forms in Free, which keep the three counters that
 * bench::allocations reads. The counters are plain integers without synchronization.
 */
#include "AllocationTracker.h"

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <new>

namespace {

// Only grows: Free leaves it alone, so the difference of two readings is the allocations made
// between them.
std::size_t count = 0;
std::size_t liveBytes = 0;
std::size_t peakBytes = 0;

// An alignment of 0, from the forms without one, takes the malloc branch. Size 100 at alignment 64
// becomes 163 & ~63 = 128. A failure returns null with the counters unchanged.
void* Allocate(std::size_t iSize, std::size_t iAlignment) {
  // Alignments are powers of two; aligned_alloc wants a multiple of one.
  void* block = iAlignment <= alignof(std::max_align_t)
                    ? std::malloc(iSize ? iSize : 1)
                    : std::aligned_alloc(iAlignment, (iSize + iAlignment - 1) & ~(iAlignment - 1));
  if (!block) return nullptr;
  ++count;
  liveBytes += malloc_usable_size(block);
  peakBytes = std::max(peakBytes, liveBytes);
  return block;
}

void Free(void* iBlock) {
  if (!iBlock) return;
  // The size must be read while the block is still allocated; it matches what Allocate added.
  liveBytes -= malloc_usable_size(iBlock);
  std::free(iBlock);
}

}  // namespace

namespace bench::allocations {

std::size_t Count() {
  return count;
}
std::size_t LiveBytes() {
  return liveBytes;
}
std::size_t PeakBytes() {
  return peakBytes;
}
void ResetPeak() {
  peakBytes = liveBytes;
}

}  // namespace bench::allocations

void* operator new(std::size_t iSize) {
  if (void* block = Allocate(iSize, 0)) return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t iSize) {
  return operator new(iSize);
}
void* operator new(std::size_t iSize, std::align_val_t iAlignment) {
  if (void* block = Allocate(iSize, static_cast<std::size_t>(iAlignment))) return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t iSize, std::align_val_t iAlignment) {
  return operator new(iSize, iAlignment);
}
void* operator new(std::size_t iSize, const std::nothrow_t&) noexcept {
  return Allocate(iSize, 0);
}
void* operator new[](std::size_t iSize, const std::nothrow_t&) noexcept {
  return Allocate(iSize, 0);
}
void operator delete(void* iBlock) noexcept {
  Free(iBlock);
}
void operator delete[](void* iBlock) noexcept {
  Free(iBlock);
}
// The size passed is not needed, as Free asks the allocator.
void operator delete(void* iBlock, std::size_t) noexcept {
  Free(iBlock);
}
void operator delete[](void* iBlock, std::size_t) noexcept {
  Free(iBlock);
}
// std::free takes blocks of aligned_alloc and malloc alike, so the alignment can be ignored.
void operator delete(void* iBlock, std::align_val_t) noexcept {
  Free(iBlock);
}
void operator delete[](void* iBlock, std::align_val_t) noexcept {
  Free(iBlock);
}
void operator delete(void* iBlock, std::size_t, std::align_val_t) noexcept {
  Free(iBlock);
}
void operator delete[](void* iBlock, std::size_t, std::align_val_t) noexcept {
  Free(iBlock);
}
void operator delete(void* iBlock, const std::nothrow_t&) noexcept {
  Free(iBlock);
}
void operator delete[](void* iBlock, const std::nothrow_t&) noexcept {
  Free(iBlock);
}
