// A path element: a chain of entities of the participant's documents, from a
// document root down to the entity addressed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "vel/VELBaseUnknown.h"
#include "vel/VELTypes.h"

namespace vel {
class Entity;
namespace detail {
class PathElementBlocks;
}
}  // namespace vel

class VEL_EXPORT VELPathElement : public VELBaseUnknown {
 public:
  using Entities = std::span<const vel::Entity* const>;

  VELPathElement() = default;
  explicit VELPathElement(Entities iChain);
  // A copy is a path element of its own.
  VELPathElement(const VELPathElement& iOther);
  VELPathElement& operator=(const VELPathElement& iOther);
  ~VELPathElement() override;

  VELMetaClass* GetMetaObject() const override;
  static VELMetaClass* MetaObject();
  static const char* ClassName();

  // The path element of the chain, one reference for the caller, or null
  // without memory. The chain of an entity's path (from its document root
  // down, each entity the parent of the next) is the entity's own path
  // element while one lives: every caller and every selection set that holds
  // it shares one object. Any other chain gets a new path element.
  static VELPathElement* Of(Entities iChain);
  // The same, a new element made in the room of a list read (the platform's).
  static VELPathElement* Of(Entities iChain, vel::detail::PathElementBlocks& ioRoom);

  // An element made in a list read's room goes in place with its last reference.
  ULONG Release() override;

  int GetSize() const { return static_cast<int>(Size()); }
  // iPosition from 0 to GetSize() - 1.
  const vel::Entity* GetItem(int iPosition) const;
  const vel::Entity* Leaf() const { return Size() == 0 ? nullptr : Data()[Size() - 1]; }
  Entities Chain() const { return {Data(), Size()}; }

  // The leaf's identifier ("Doc/Body/Pad"), or "" for an empty path.
  std::string Identifier() const;
  // Inline: a selection set hashes every path added to it.
  std::size_t Hash() const {
    std::size_t hash = Size();
    for (const vel::Entity* entity : Chain())
      hash ^= reinterpret_cast<std::uintptr_t>(entity) + 0x9e3779b97f4a7c15ull + (hash << 6) +
              (hash >> 2);
    return hash;
  }

  friend bool operator==(const VELPathElement& iA, const VELPathElement& iB);

 private:
  friend class vel::Entity;
  // Most paths are short: their chain lives in the element, and a path is one
  // allocation of 48 bytes; a longer chain has one of its own, its length first.
  static constexpr std::size_t kInline = 3;
  static constexpr std::uint8_t kFar = kInline + 1;
  struct FarChain {
    std::size_t size;
    const vel::Entity** Entities() { return reinterpret_cast<const vel::Entity**>(this + 1); }
  };
  std::size_t Size() const { return _near == kFar ? _chain.far->size : _near; }
  const vel::Entity* const* Data() const {
    return _near == kFar ? _chain.far->Entities() : _chain.near;
  }
  // Made at its place in a block (PathElementBlocks).
  VELPathElement(Entities iChain, std::uint16_t iPlace);
  // The leaf's own path element when the chain is its path and it has one,
  // else iMake(), which becomes it.
  template <class Make>
  static VELPathElement* OwnOrMade(Entities iChain, Make&& iMake);
  void Assign(Entities iChain);
  void Free();
  // No longer the leaf's own path element.
  void Unshare();

  // Its place plus 1 in the block it was made in; 0 for one of its own.
  std::uint16_t _place = 0;
  bool _shared = false;  // the leaf's own path element (Of)
  // The length of a chain kept in the element, or kFar.
  std::uint8_t _near = 0;
  union Storage {
    const vel::Entity* near[kInline] = {};
    FarChain* far;  // owned, when _near is kFar
  } _chain;
};
