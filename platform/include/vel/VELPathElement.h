// A path element: a chain of entities of the participant's documents, from a
// document root down to the entity addressed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "vel/VELBaseUnknown.h"
#include "vel/VELTypes.h"

namespace vel {
class Document;
class Entity;
namespace detail {
class PathElementBlocks;
}
}  // namespace vel

// Final: sets, lists and reads count, make and destroy path elements by the
// million, each call of theirs direct.
class VEL_EXPORT VELPathElement final : public VELBaseUnknown {
 public:
  using Entities = std::span<const vel::Entity* const>;

  VELPathElement();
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
  // The same, a new element made in the room of a list read (the platform's),
  // which tells whether the chain is an entity's path: it resolved a root,
  // then children.
  static VELPathElement* Of(Entities iChain, bool iEntityPath,
                            vel::detail::PathElementBlocks& ioRoom);

  // Counted as every object is, inline. An element made in a list read's
  // room goes in place with its last reference.
  ULONG AddRef() override { return VELBaseUnknown::AddRef(); }
  ULONG Release() override { return GetRefCount() > 1 ? DropReference() : ReleaseLast(); }

  int GetSize() const;
  bool IsEmpty() const { return _form == kEmpty; }
  // iPosition from 0 to GetSize() - 1.
  const vel::Entity* GetItem(int iPosition) const;
  const vel::Entity* Leaf() const {
    return _form == kEntityPath ? _chain.leaf : _form == kApart ? _chain.apart->Last() : nullptr;
  }
  // The chain, from its first entity to the leaf.
  std::vector<const vel::Entity*> Chain() const;
  // Whether the chain is its leaf's path: from a document root down, each
  // entity the parent of the next. Every entity of such a chain lies in the
  // leaf's document.
  bool IsEntityPath() const { return _form == kEntityPath; }
  // The chain of a path that is not its leaf's path; empty for one that is.
  Entities ChainApart() const {
    return _form == kApart ? Entities(_chain.apart->Entities(), _chain.apart->size) : Entities();
  }

  // The leaf's identifier ("Doc/Body/Pad"), or "" for an empty path.
  std::string Identifier() const;
  // Inline: a selection set hashes every path added to it. Two paths with one
  // leaf mostly are one path: the leaf alone is hashed.
  std::size_t Hash() const {
    return reinterpret_cast<std::uintptr_t>(Leaf()) + static_cast<std::size_t>(_form);
  }

  friend bool operator==(const VELPathElement& iA, const VELPathElement& iB);

 private:
  friend class vel::Document;
  // An entity's path is its leaf alone, the rest found through the parents;
  // any other chain has one of its own, its length first. A path element is
  // then three words, its own small fields in the base object's last one.
  enum Form : std::uint8_t { kEmpty, kEntityPath, kApart };
  struct ApartChain {
    std::size_t size;
    const vel::Entity** Entities() { return reinterpret_cast<const vel::Entity**>(this + 1); }
    const vel::Entity* const* Entities() const {
      return reinterpret_cast<const vel::Entity* const*>(this + 1);
    }
    const vel::Entity* Last() const { return Entities()[size - 1]; }
  };
  // Made at its place in a block (PathElementBlocks): of the chain, or of
  // the path of the leaf.
  VELPathElement(Entities iChain, std::uint16_t iPlace);
  VELPathElement(const vel::Entity* iLeaf, std::uint16_t iPlace);
  // The leaf's own path element when the chain is its path and it has one,
  // else iMake(), which becomes it.
  template <class Make>
  static VELPathElement* OwnOrMade(Entities iChain, bool iEntityPath, Make&& iMake);
  ULONG ReleaseLast();
  // Takes the chain, or another element's; what can fail comes first, so that
  // a failure leaves the path as it was.
  void Assign(Entities iChain);
  void AssignFrom(const VELPathElement& iOther);
  void Free();
  // No longer the leaf's own path element.
  void Unshare();
  // The entities go with their document: an own path that outlives them keeps
  // its chain apart (empty when even that cannot be had).
  void KeepChainApart();

  std::uint8_t _form : 2 = kEmpty;
  std::uint8_t _shared : 1 = 0;  // the leaf's own path element (Of)
  // Its place plus 1 in the block it was made in; 0 for one of its own.
  std::uint16_t _place = 0;
  union Storage {
    const vel::Entity* leaf = nullptr;  // kEntityPath
    ApartChain* apart;                  // kApart, owned
  } _chain;
};
