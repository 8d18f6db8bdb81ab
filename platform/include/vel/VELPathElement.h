// A path element: a chain of entities of the participant's documents, from a
// document root down to the entity addressed.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>

#include "vel/VELBaseUnknown.h"
#include "vel/VELTypes.h"

namespace vel {
class Entity;
}

class VEL_EXPORT VELPathElement : public VELBaseUnknown {
 public:
  using Entities = std::span<const vel::Entity* const>;

  VELPathElement() = default;
  explicit VELPathElement(Entities iChain);
  VELPathElement(const VELPathElement& iOther);
  VELPathElement& operator=(const VELPathElement& iOther);
  ~VELPathElement() override;

  VELMetaClass* GetMetaObject() const override;
  static VELMetaClass* MetaObject();
  static const char* ClassName();

  int GetSize() const { return static_cast<int>(_size); }
  // iPosition from 0 to GetSize() - 1.
  const vel::Entity* GetItem(int iPosition) const;
  const vel::Entity* Leaf() const { return _size == 0 ? nullptr : Data()[_size - 1]; }
  Entities Chain() const { return {Data(), _size}; }

  // The leaf's identifier ("Doc/Body/Pad"), or "" for an empty path.
  std::string Identifier() const;
  std::size_t Hash() const;

  friend bool operator==(const VELPathElement& iA, const VELPathElement& iB);

 private:
  // Most paths are short: their chain lives in the element, and a path is one
  // allocation.
  static constexpr std::size_t kInline = 4;
  const vel::Entity* const* Data() const { return _size <= kInline ? _inline : _long.get(); }
  void Assign(Entities iChain);

  std::size_t _size = 0;
  const vel::Entity* _inline[kInline] = {};
  std::unique_ptr<const vel::Entity*[]> _long;  // chains longer than kInline
};
