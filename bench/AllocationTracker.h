// Every allocation of the process through the C++ allocator, counted: how
// many there were, and the bytes live (as the allocator really gave them)
// with their peak. Linked into the memory benchmark only, which replaces the
// allocator for its whole process; one thread allocates.
#pragma once

#include <cstddef>

namespace bench::allocations {

std::size_t Count();
std::size_t LiveBytes();
std::size_t PeakBytes();
// From here on the peak counts from what is live now.
void ResetPeak();

}  // namespace bench::allocations
