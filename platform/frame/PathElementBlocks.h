// Room for the path elements that one read of a list makes: blocks of up to
// kPerBlock elements, so that a list costs an allocation per block rather
// than one per path, and each block goes with the last of its elements (an
// element knows its place in its block, VELPathElement::_place).
#pragma once

#include <cstddef>
#include <cstdint>

#include "system/FaultState.h"
#include "vel/VELPathElement.h"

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
  // element of its own, so that its fault seam counts elements. Inline: a
  // list read asks for every path.
  void* Room(std::uint16_t& oPlace) {
    if (_used == _capacity || AllocationFails()) return NewBlockRoom(oPlace);
    if (_expected > 0) --_expected;
    ++*_alive;
    oPlace = static_cast<std::uint16_t>(++_used);
    void* room = _next;
    _next += sizeof(VELPathElement);
    return room;
  }

  // Called by an element of a block once it is destroyed.
  static void Left(VELPathElement* iElement, std::uint16_t iPlace);

 private:
  struct Block;
  // Room in a new block, or the failure of a planned fault.
  void* NewBlockRoom(std::uint16_t& oPlace);

  Block* _block = nullptr;
  std::size_t _expected;
  // The block's next free room, and its elements made and in all.
  char* _next = nullptr;
  std::size_t* _alive = nullptr;
  std::size_t _used = 0;
  std::size_t _capacity = 0;
};

}  // namespace vel::detail
