// Room for the path elements that one read of a list makes: blocks of up to
// kPerBlock elements, so that a list costs an allocation per block rather
// than one per path, and each block goes with the last of its elements (an
// element knows its place in its block, VELPathElement::_place).
#pragma once

#include <cstddef>
#include <cstdint>

class VELPathElement;

namespace vel::detail {

class PathElementBlocks {
 public:
  // Enough to bound what a few elements that outlive their list hold.
  static constexpr std::size_t kPerBlock = 4096;

  // iExpected: how many elements at most will be asked for.
  explicit PathElementBlocks(std::size_t iExpected) : _expected(iExpected) {}
  PathElementBlocks(const PathElementBlocks&) = delete;
  PathElementBlocks& operator=(const PathElementBlocks&) = delete;
  ~PathElementBlocks();

  // Room for one element, and its place (from 1), or null without memory.
  // The frame's allocator is asked once per element, as it would be for an
  // element of its own, so that its fault seam counts elements.
  void* Room(std::uint16_t& oPlace);

  // Called by an element of a block once it is destroyed.
  static void Left(VELPathElement* iElement, std::uint16_t iPlace);

 private:
  struct Block;
  Block* _block = nullptr;
  std::size_t _expected;
};

}  // namespace vel::detail
