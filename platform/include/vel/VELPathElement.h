// A path element: a chain of entities of the participant's documents, from a
// document root down to the entity addressed.
#pragma once

#include <cstddef>
#include <vector>

#include "vel/VELBaseUnknown.h"
#include "vel/VELTypes.h"

namespace vel {
class Entity;
}

class VEL_EXPORT VELPathElement : public VELBaseUnknown {
 public:
  VELPathElement() = default;
  explicit VELPathElement(std::vector<const vel::Entity*> iChain);
  VELPathElement(const VELPathElement& iOther) = default;
  VELPathElement& operator=(const VELPathElement& iOther) = default;
  ~VELPathElement() override;

  VELMetaClass* GetMetaObject() const override;
  static VELMetaClass* MetaObject();
  static const char* ClassName();

  int GetSize() const { return static_cast<int>(_chain.size()); }
  // iPosition from 0 to GetSize() - 1.
  const vel::Entity* GetItem(int iPosition) const;
  const vel::Entity* Leaf() const { return _chain.empty() ? nullptr : _chain.back(); }
  const std::vector<const vel::Entity*>& Chain() const { return _chain; }

  // The leaf's identifier ("Doc/Body/Pad"), or "" for an empty path.
  std::string Identifier() const;
  std::size_t Hash() const;

  friend bool operator==(const VELPathElement& iA, const VELPathElement& iB) {
    return iA._chain == iB._chain;
  }

 private:
  std::vector<const vel::Entity*> _chain;
};
