#include <algorithm>
#include <string>

#include "objectmodel/PlatformMeta.h"
#include "vel/VELPathElement.h"
#include "vel/run/Document.h"

VEL_DEFINE_PLATFORM_CLASS(VELPathElement, VELBaseUnknown)

VELPathElement::VELPathElement(Entities iChain) {
  Assign(iChain);
}

VELPathElement::VELPathElement(const VELPathElement& iOther) : VELBaseUnknown(iOther) {
  Assign(iOther.Chain());
}

VELPathElement& VELPathElement::operator=(const VELPathElement& iOther) {
  if (this != &iOther) {
    VELBaseUnknown::operator=(iOther);
    Assign(iOther.Chain());
  }
  return *this;
}

VELPathElement::~VELPathElement() = default;

void VELPathElement::Assign(Entities iChain) {
  std::unique_ptr<const vel::Entity*[]> longChain;
  if (iChain.size() > kInline) longChain = std::make_unique<const vel::Entity*[]>(iChain.size());
  std::copy(iChain.begin(), iChain.end(), longChain ? longChain.get() : _inline);
  _long = std::move(longChain);
  _size = iChain.size();
}

const vel::Entity* VELPathElement::GetItem(int iPosition) const {
  return iPosition >= 0 && iPosition < GetSize() ? Data()[iPosition] : nullptr;
}

std::string VELPathElement::Identifier() const {
  return _size == 0 ? "" : Leaf()->Identifier();
}

std::size_t VELPathElement::Hash() const {
  std::size_t hash = _size;
  for (const vel::Entity* entity : Chain())
    hash ^= std::hash<const void*>()(entity) + 0x9e3779b97f4a7c15ull + (hash << 6) + (hash >> 2);
  return hash;
}

bool operator==(const VELPathElement& iA, const VELPathElement& iB) {
  return std::ranges::equal(iA.Chain(), iB.Chain());
}
