#include "objectmodel/PlatformMeta.h"
#include "vel/VELPathElement.h"
#include "vel/run/Document.h"

VEL_DEFINE_PLATFORM_CLASS(VELPathElement, VELBaseUnknown)

VELPathElement::VELPathElement(std::vector<const vel::Entity*> iChain) : _chain(std::move(iChain)) {}

VELPathElement::~VELPathElement() = default;

const vel::Entity* VELPathElement::GetItem(int iPosition) const {
  return iPosition >= 0 && iPosition < GetSize() ? _chain[static_cast<std::size_t>(iPosition)]
                                                 : nullptr;
}

std::string VELPathElement::Identifier() const { return _chain.empty() ? "" : _chain.back()->Identifier(); }

std::size_t VELPathElement::Hash() const {
  std::size_t hash = _chain.size();
  for (const vel::Entity* entity : _chain)
    hash ^= std::hash<const void*>()(entity) + 0x9e3779b97f4a7c15ull + (hash << 6) + (hash >> 2);
  return hash;
}
