#include <algorithm>
#include <memory>
#include <new>
#include <string>

#include "frame/PathElementBlocks.h"
#include "objectmodel/PlatformMeta.h"
#include "vel/VELPathElement.h"
#include "vel/frame/Document.h"

VEL_DEFINE_PLATFORM_CLASS(VELPathElement, VELBaseUnknown)

// A selection holds one per element: its fields share the last word of the
// base object's, and its chain takes one more. Laid out for 64-bit words;
// 32-bit ones (WebAssembly) pad it otherwise.
static_assert(sizeof(void*) != 8 || sizeof(VELPathElement) <= 2 * sizeof(void*) + 8);

namespace {

// Whether the chain is an entity's path: from a document root down, each
// entity the parent of the next.
bool IsChainOfPath(VELPathElement::Entities iChain) {
  if (iChain.empty() || !iChain.front() || iChain.front()->Parent()) return false;
  for (std::size_t i = 1; i < iChain.size(); ++i)
    if (!iChain[i] || iChain[i]->Parent() != iChain[i - 1]) return false;
  return true;
}

std::size_t Depth(const vel::Entity* iLeaf) {
  std::size_t depth = 0;
  for (const vel::Entity* entity = iLeaf; entity; entity = entity->Parent()) ++depth;
  return depth;
}

}  // namespace

// The entities' own paths are their leaves alone: those that outlive the
// entities keep their chains apart while the entities are all there.
vel::Document::~Document() {
  for (Entity& entity : _entities)
    if (entity._path) entity._path->KeepChainApart();
}

template <class Make>
VELPathElement* VELPathElement::OwnOrMade(Entities iChain, bool iEntityPath, Make&& iMake) {
  if (iEntityPath) {
    if (VELPathElement* shared = iChain.back()->_path) {
      shared->AddRef();
      return shared;
    }
  }
  VELPathElement* path = iMake();
  if (path && iEntityPath) {
    path->_shared = 1;
    iChain.back()->_path = path;
  }
  return path;
}

VELPathElement* VELPathElement::Of(Entities iChain) {
  return OwnOrMade(iChain, IsChainOfPath(iChain), [&]() -> VELPathElement* {
    try {
      return new (std::nothrow) VELPathElement(iChain);
    } catch (const std::bad_alloc&) {
      return nullptr;  // a chain kept apart had no memory
    }
  });
}

VELPathElement* VELPathElement::Of(Entities iChain, bool iEntityPath,
                                   vel::detail::PathElementBlocks& ioRoom) {
  return OwnOrMade(iChain, iEntityPath, [&]() -> VELPathElement* {
    std::uint16_t place = 0;
    void* room = ioRoom.Room(place);
    if (!room) return nullptr;
    if (iEntityPath) return ::new (room) VELPathElement(iChain.back(), place);
    try {
      return ::new (room) VELPathElement(iChain, place);
    } catch (const std::bad_alloc&) {
      vel::detail::PathElementBlocks::Left(static_cast<VELPathElement*>(room), place);
      return nullptr;
    }
  });
}

ULONG VELPathElement::ReleaseLast() {
  if (_place == 0) return VELBaseUnknown::Release();
  const std::uint16_t place = _place;
  std::destroy_at(this);
  vel::detail::PathElementBlocks::Left(this, place);
  return 0;
}

VELPathElement::VELPathElement() {
  MarkPathElement();
}

VELPathElement::VELPathElement(Entities iChain) {
  MarkPathElement();
  Assign(iChain);
}

VELPathElement::VELPathElement(Entities iChain, std::uint16_t iPlace) : _place(iPlace) {
  MarkPathElement();
  Assign(iChain);
}

VELPathElement::VELPathElement(const vel::Entity* iLeaf, std::uint16_t iPlace)
    : _form(kEntityPath), _place(iPlace) {
  MarkPathElement();
  _chain.leaf = iLeaf;
}

VELPathElement::VELPathElement(const VELPathElement& iOther) : VELBaseUnknown(iOther) {
  MarkPathElement();
  AssignFrom(iOther);
}

VELPathElement& VELPathElement::operator=(const VELPathElement& iOther) {
  if (this != &iOther) {
    VELBaseUnknown::operator=(iOther);
    // Every holder of the entity's own path counts on its chain staying.
    Unshare();
    AssignFrom(iOther);
  }
  return *this;
}

VELPathElement::~VELPathElement() {
  Unshare();
  Free();
}

void VELPathElement::Unshare() {
  if (!_shared) return;
  Leaf()->_path = nullptr;
  _shared = 0;
}

void VELPathElement::Free() {
  if (_form == kApart) ::operator delete(_chain.apart);
  _chain = Storage();
  _form = kEmpty;
}

void VELPathElement::Assign(Entities iChain) {
  if (iChain.empty()) {
    Free();
  } else if (IsChainOfPath(iChain)) {
    Free();
    _chain.leaf = iChain.back();
    _form = kEntityPath;
  } else {
    void* memory = ::operator new(sizeof(ApartChain) + iChain.size() * sizeof(const vel::Entity*));
    // Storage from operator new holds an ApartChain as soon as it is used as one.
    auto* apart = static_cast<ApartChain*>(memory);
    apart->size = iChain.size();
    std::uninitialized_copy(iChain.begin(), iChain.end(), apart->Entities());
    Free();
    _chain.apart = apart;
    _form = kApart;
  }
}

void VELPathElement::AssignFrom(const VELPathElement& iOther) {
  if (iOther._form == kApart) {
    Assign(iOther.ChainApart());
    return;
  }
  Free();
  _chain = iOther._chain;
  _form = iOther._form;
}

void VELPathElement::KeepChainApart() {
  // In a document's destruction: nothing here may throw.
  const vel::Entity* leaf = Leaf();
  const std::size_t size = Depth(leaf);
  Unshare();
  auto* apart = static_cast<ApartChain*>(
      ::operator new(sizeof(ApartChain) + size * sizeof(const vel::Entity*), std::nothrow));
  Free();
  if (!apart) return;
  apart->size = size;
  const vel::Entity** at = apart->Entities() + size;
  for (const vel::Entity* entity = leaf; entity; entity = entity->Parent()) *--at = entity;
  _chain.apart = apart;
  _form = kApart;
}

int VELPathElement::GetSize() const {
  switch (_form) {
    case kEntityPath:
      return static_cast<int>(Depth(_chain.leaf));
    case kApart:
      return static_cast<int>(_chain.apart->size);
    default:
      return 0;
  }
}

const vel::Entity* VELPathElement::GetItem(int iPosition) const {
  const int size = GetSize();
  if (iPosition < 0 || iPosition >= size) return nullptr;
  if (_form == kApart) return _chain.apart->Entities()[iPosition];
  const vel::Entity* entity = _chain.leaf;
  for (int up = size - 1 - iPosition; up > 0; --up) entity = entity->Parent();
  return entity;
}

std::vector<const vel::Entity*> VELPathElement::Chain() const {
  if (_form != kEntityPath) return {ChainApart().begin(), ChainApart().end()};
  return vel::Document::ChainTo(*_chain.leaf);
}

std::string VELPathElement::Identifier() const {
  const vel::Entity* leaf = Leaf();
  return leaf ? leaf->Identifier() : "";
}

bool operator==(const VELPathElement& iA, const VELPathElement& iB) {
  // A chain is kept as an entity's path whenever it is one: two paths of
  // different forms differ.
  if (iA._form != iB._form) return false;
  if (iA._form != VELPathElement::kApart) return iA._chain.leaf == iB._chain.leaf;
  const VELPathElement::Entities a = iA.ChainApart();
  const VELPathElement::Entities b = iB.ChainApart();
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}
