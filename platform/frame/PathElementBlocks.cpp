#include "frame/PathElementBlocks.h"

#include <algorithm>

#include "objectmodel/Allocator.h"

namespace vel::detail {

// A block's elements follow its header side by side.
struct PathElementBlocks::Block {
  std::size_t alive;  // elements made and not yet gone, plus 1 while it is in use

  static constexpr std::size_t kHeader = (sizeof(std::size_t) + alignof(VELPathElement) - 1) /
                                         alignof(VELPathElement) * alignof(VELPathElement);
  char* Elements() { return reinterpret_cast<char*>(this) + kHeader; }
  void Drop() {
    if (--alive == 0) Deallocate(this);
  }
};

PathElementBlocks::~PathElementBlocks() {
  if (_block) _block->Drop();
}

void* PathElementBlocks::NewBlockRoom(std::uint16_t& oPlace) {
  if (_used < _capacity) return nullptr;  // a planned failure
  if (_block) {
    _block->Drop();
    _block = nullptr;
    _used = _capacity = 0;
  }
  const std::size_t capacity = std::clamp<std::size_t>(_expected, 1, kPerBlock);
  void* memory = Allocate(Block::kHeader + capacity * sizeof(VELPathElement));
  if (!memory) return nullptr;
  _block = new (memory) Block{1};
  _next = _block->Elements() + sizeof(VELPathElement);
  _alive = &_block->alive;
  _capacity = capacity;
  // The block's allocation was this element's ask of the allocator.
  if (_expected > 0) --_expected;
  ++_block->alive;
  _used = 1;
  oPlace = 1;
  return _block->Elements();
}

void PathElementBlocks::Left(VELPathElement* iElement, std::uint16_t iPlace) {
  char* element = reinterpret_cast<char*>(iElement);
  auto* block =
      reinterpret_cast<Block*>(element - (iPlace - 1) * sizeof(VELPathElement) - Block::kHeader);
  block->Drop();
}

}  // namespace vel::detail
