/*
 * Places path elements side by side in counted blocks. Room opens a block and gives out its places
 * in order; Left finds the block again from an element's address and place. The last to let go
 * frees it.
 */
#include "frame/PathElementBlocks.h"

#include <algorithm>

#include "objectmodel/Allocator.h"
#include "system/FaultState.h"
#include "vel/VELPathElement.h"

namespace vel::detail {

// A block's elements follow its header side by side.
struct PathElementBlocks::Block {
  std::size_t alive;  // elements made and not yet gone, plus 1 while it is in use
  std::size_t capacity;
  std::size_t used;

  // Rounded up to the element's alignment: 24 bytes stay 24 for an alignment of 8 and become 32
  // for 16.
  static constexpr std::size_t kHeader = (sizeof(std::size_t) * 3 + alignof(VELPathElement) - 1) /
                                         alignof(VELPathElement) * alignof(VELPathElement);
  char* Element(std::size_t iAt) {
    return reinterpret_cast<char*>(this) + kHeader + iAt * sizeof(VELPathElement);
  }
  void Drop() {
    if (--alive == 0) Deallocate(this);
  }
};

PathElementBlocks::~PathElementBlocks() {
  if (_block) _block->Drop();
}

void* PathElementBlocks::Room(std::uint16_t& oPlace) {
  if (!_block || _block->used == _block->capacity) {
    if (_block) {
      // Gives up only the count for being in use; living elements keep the full block.
      _block->Drop();
      _block = nullptr;
    }
    // Expecting 5000 elements gives a block of 4096, then one of 904.
    const std::size_t capacity = std::clamp<std::size_t>(_expected, 1, kPerBlock);
    void* memory = Allocate(Block::kHeader + capacity * sizeof(VELPathElement));
    if (!memory) return nullptr;
    _block = new (memory) Block{1, capacity, 0};
  } else if (AllocationFails()) {
    return nullptr;
  }
  if (_expected > 0) --_expected;
  ++_block->alive;
  // Starts at 1 because VELPathElement::Release takes 0 for an element outside any block.
  oPlace = static_cast<std::uint16_t>(_block->used + 1);
  return _block->Element(_block->used++);
}

void PathElementBlocks::Left(VELPathElement* iElement, std::uint16_t iPlace) {
  char* element = reinterpret_cast<char*>(iElement);
  auto* block =
      reinterpret_cast<Block*>(element - (iPlace - 1) * sizeof(VELPathElement) - Block::kHeader);
  block->Drop();
}

}  // namespace vel::detail
