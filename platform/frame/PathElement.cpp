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
// base object's, and the chain takes three more. Laid out for 64-bit words;
// 32-bit ones (WebAssembly) pad it otherwise.
static_assert(sizeof(void*) != 8 || sizeof(VELPathElement) <= 6 * sizeof(void*));

namespace {

// Whether the chain is an entity's path: from a document root down, each
// entity the parent of the next.
bool IsEntityPath(VELPathElement::Entities iChain) {
  if (iChain.empty() || !iChain.front() || iChain.front()->Parent()) return false;
  for (std::size_t i = 1; i < iChain.size(); ++i)
    if (!iChain[i] || iChain[i]->Parent() != iChain[i - 1]) return false;
  return true;
}

}  // namespace

// The entity and its own path element point at each other while both live:
// whichever goes first unlinks the other.
vel::Entity::~Entity() {
  if (_path) _path->_shared = false;
}

template <class Make>
VELPathElement* VELPathElement::OwnOrMade(Entities iChain, Make&& iMake) {
  const bool entityPath = IsEntityPath(iChain);
  if (entityPath) {
    if (VELPathElement* shared = iChain.back()->_path) {
      shared->AddRef();
      return shared;
    }
  }
  VELPathElement* path = iMake();
  if (path && entityPath) {
    path->_shared = true;
    iChain.back()->_path = path;
  }
  return path;
}

VELPathElement* VELPathElement::Of(Entities iChain) {
  return OwnOrMade(iChain, [&] { return new (std::nothrow) VELPathElement(iChain); });
}

VELPathElement* VELPathElement::Of(Entities iChain, vel::detail::PathElementBlocks& ioRoom) {
  return OwnOrMade(iChain, [&]() -> VELPathElement* {
    std::uint16_t place = 0;
    void* room = ioRoom.Room(place);
    if (!room) return nullptr;
    return ::new (room) VELPathElement(iChain, place);
  });
}

ULONG VELPathElement::Release() {
  if (_place == 0 || GetRefCount() > 1) return VELBaseUnknown::Release();
  const std::uint16_t place = _place;
  std::destroy_at(this);
  vel::detail::PathElementBlocks::Left(this, place);
  return 0;
}

VELPathElement::VELPathElement(Entities iChain) {
  Assign(iChain);
}

VELPathElement::VELPathElement(Entities iChain, std::uint16_t iPlace) : _place(iPlace) {
  Assign(iChain);
}

VELPathElement::VELPathElement(const VELPathElement& iOther) : VELBaseUnknown(iOther) {
  Assign(iOther.Chain());
}

VELPathElement& VELPathElement::operator=(const VELPathElement& iOther) {
  if (this != &iOther) {
    VELBaseUnknown::operator=(iOther);
    // Every holder of the entity's own path counts on its chain staying.
    Unshare();
    Assign(iOther.Chain());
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
  _shared = false;
}

void VELPathElement::Free() {
  if (_near == kFar) ::operator delete(_chain.far);
  _chain = Storage();
  _near = 0;
}

void VELPathElement::Assign(Entities iChain) {
  // What can fail comes first: a failure leaves the path as it was.
  if (iChain.size() > kInline) {
    void* memory = ::operator new(sizeof(FarChain) + iChain.size() * sizeof(const vel::Entity*));
    // Storage from operator new holds a FarChain as soon as it is used as one.
    auto* apart = static_cast<FarChain*>(memory);
    apart->size = iChain.size();
    std::uninitialized_copy(iChain.begin(), iChain.end(), apart->Entities());
    Free();
    _chain.far = apart;
    _near = kFar;
    return;
  }
  Free();
  std::copy(iChain.begin(), iChain.end(), _chain.near);
  _near = static_cast<std::uint8_t>(iChain.size());
}

const vel::Entity* VELPathElement::GetItem(int iPosition) const {
  return iPosition >= 0 && iPosition < GetSize() ? Data()[iPosition] : nullptr;
}

std::string VELPathElement::Identifier() const {
  return Size() == 0 ? "" : Leaf()->Identifier();
}

bool operator==(const VELPathElement& iA, const VELPathElement& iB) {
  const VELPathElement::Entities a = iA.Chain();
  const VELPathElement::Entities b = iB.Chain();
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}
