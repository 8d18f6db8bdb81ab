// The members of a selection set in order, with constant-time membership, and
// the changes not published yet. Everything lies in a few flat arrays: a large
// selection is walked, emptied and filled again without chasing nodes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vel/VELBaseUnknown.h"
#include "vel/VELPathElement.h"
#include "vel/run/LargeTableAllocator.h"

namespace vel::detail {

// Path elements compare by their chain, other objects by identity.
struct MemberKey {
  VELBaseUnknown* object;
  const VELPathElement* path;  // null for an object that is not a path element
  std::size_t hash;

  static MemberKey Of(VELBaseUnknown* iObject);
  friend bool operator==(const MemberKey& iA, const MemberKey& iB) {
    if (iA.hash != iB.hash) return false;
    if (iA.path && iB.path) return *iA.path == *iB.path;
    return !iA.path && !iB.path && iA.object == iB.object;
  }
};

// A struct, as the set's header declares it.
struct SelectionStore {
 public:
  SelectionStore() = default;
  SelectionStore(const SelectionStore&) = delete;
  SelectionStore& operator=(const SelectionStore&) = delete;
  // Releases the members and the former members not published.
  ~SelectionStore();

  // Adds the object at the end and takes a reference, unless an equal member
  // is there already. Into a large index the adds are queued with their
  // reference, and settled together before anything else is asked or done: a
  // batch can load the index slots of the adds to come while it settles the
  // first ones.
  void Add(const MemberKey& iKey);

  std::size_t Size() {
    Settle();
    return _live;
  }
  bool Contains(const MemberKey& iKey) {
    Settle();
    return Find(iKey) != kNone;
  }
  // Takes the member equal to the key out; answers whether there was one.
  bool Remove(const MemberKey& iKey);
  // Every member leaves, in order.
  void Clear();

  void Rewind() {
    Settle();
    _cursor = 0;
  }
  // The next member in order, or null after the last.
  VELBaseUnknown* Next();

  bool HasChanges() {
    Settle();
    return _addedLive != 0 || !_removed.empty();
  }
  // The members added since the last take, in order (the set keeps its
  // references), and the former members in the order they left (with the
  // set's former references, now the caller's).
  std::vector<VELBaseUnknown*> TakeAdded();
  std::vector<VELBaseUnknown*> TakeRemoved();

 private:
  static constexpr std::uint32_t kNone = UINT32_MAX;
  // From this many index slots (512 KiB) on, adds are settled in batches.
  static constexpr std::size_t kBatchSlots = std::size_t{1} << 16;

  struct Member {
    MemberKey key;        // key.object null: the hole of a member taken out
    std::uint32_t added;  // its place in _added, or kNone once taken
  };
  // One slot of the index: the member's place plus one (0: empty), and the
  // high half of its mixed hash, which holds the slot's home (the table never
  // passes 2^32 slots) and spares most look-ups a visit to the member.
  struct Slot {
    std::uint32_t place = 0;
    std::uint32_t tag = 0;
  };

  static std::uint32_t TagOf(std::size_t iHash) {
    return static_cast<std::uint32_t>((iHash * 0x9e3779b97f4a7c15ull) >> 32);
  }
  std::size_t Home(std::uint32_t iTag) const { return iTag >> _shift; }
  std::size_t Mask() const { return _slots.size() - 1; }

  void Settle();
  // The slot of the member equal to the key, or kNone.
  std::uint32_t Find(const MemberKey& iKey) const;
  void Index(std::uint32_t iPlace);
  void Unindex(std::size_t iSlot);
  // Leaving leaves no trace for a member added since the last take; any other
  // is reported removed.
  void Leave(const Member& iMember);
  // Rebuilds the index with iSlots slots (a power of two).
  void Reindex(std::size_t iSlots);
  static std::size_t SlotsFor(std::size_t iMembers);
  // Closes the holes when they are the larger part.
  void Compact();

  std::vector<Member, LargeTableAllocator<Member>> _members;  // in order, with holes
  std::size_t _live = 0;
  std::size_t _cursor = 0;
  std::vector<Slot, LargeTableAllocator<Slot>>
      _slots;                         // empty, or a power of two at most half full
  unsigned _shift = 32;               // a tag's home is its top bits
  std::vector<std::uint32_t> _added;  // places of members added; kNone: gone again
  std::size_t _addedLive = 0;
  std::vector<VELBaseUnknown*> _removed;
  std::vector<MemberKey> _pending;  // adds not settled, each with its reference
};

}  // namespace vel::detail
