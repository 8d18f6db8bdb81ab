// The members of a selection set in order, with constant-time membership, and
// the changes not published yet. Everything lies in two flat arrays: the
// members as handles of eight bytes, in order with the holes of members taken
// out, and an index of eight-byte slots. A large selection is walked, emptied
// and filled again without chasing nodes, and the index grows and closes its
// holes without visiting the members.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vel/VELBaseUnknown.h"
#include "vel/VELPathElement.h"
#include "vel/frame/LargeTableAllocator.h"

namespace vel::detail {

// Path elements compare by their chain, other objects by identity.
struct MemberKey {
  VELBaseUnknown* object;
  const VELPathElement* path;  // null for an object that is not a path element
  std::size_t hash;

  static MemberKey Of(VELBaseUnknown* iObject);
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
  std::size_t AddedCount() {
    Settle();
    return _addedLive;
  }
  // Hands each member added since the last take to iEach, in order (the set
  // keeps its references).
  template <class Each>
  void TakeAdded(Each&& iEach) {
    Settle();
    for (std::size_t place = _firstAdded; place < _members.size(); ++place)
      if (_members[place]) iEach(ObjectOf(_members[place]));
    _firstAdded = _members.size();
    _addedLive = 0;
  }
  // The former members in the order they left, with the set's former
  // references, now the caller's.
  std::vector<VELBaseUnknown*> TakeRemoved();

 private:
  static constexpr std::uint32_t kNone = UINT32_MAX;
  // From this many index slots (512 KiB) on, adds are settled in batches.
  static constexpr std::size_t kBatchSlots = std::size_t{1} << 16;
  // The most queued adds whose storage is kept from one batch to the next.
  static constexpr std::size_t kKeptPending = std::size_t{1} << 12;

  // A member: its object, the low bit set when it is a path element (objects
  // are aligned, the bit is free); 0 for the hole of a member taken out.
  using Member = std::uintptr_t;
  static Member MemberOf(const MemberKey& iKey) {
    return reinterpret_cast<Member>(iKey.object) | (iKey.path ? 1 : 0);
  }
  static VELBaseUnknown* ObjectOf(Member iMember) {
    return reinterpret_cast<VELBaseUnknown*>(iMember & ~Member{1});
  }
  static bool Equal(Member iMember, const MemberKey& iKey);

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
  void Index(Slot iSlot);
  // Indexes the key's member at the end and answers true, unless an equal
  // member is there. The room must be made first.
  bool Insert(const MemberKey& iKey);
  void MakeRoom(std::size_t iMore);
  void Unindex(std::size_t iSlot);
  // Leaving leaves no trace for a member added since the last take; any other
  // is reported removed.
  void Leave(std::size_t iPlace, Member iMember);
  // Rebuilds the index with iSlots slots (a power of two), from its own slots.
  void Reindex(std::size_t iSlots);
  static std::size_t SlotsFor(std::size_t iMembers);
  // At most three quarters full: the tags spare most probes a visit to the
  // member, and a run stays within a cache line or two, so a fuller table
  // costs little time and saves a third of the index.
  static bool Roomy(std::size_t iSlots, std::size_t iMembers) { return 4 * iMembers <= 3 * iSlots; }
  // Closes the holes when they are the larger part.
  void Compact();

  std::vector<Member, LargeTableAllocator<Member>> _members;  // in order, with holes
  std::size_t _live = 0;
  std::size_t _cursor = 0;
  // The members from this place on were added since the last take; so many
  // of them are still there.
  std::size_t _firstAdded = 0;
  std::size_t _addedLive = 0;
  std::vector<Slot, LargeTableAllocator<Slot>>
      _slots;            // empty, or a power of two at most three quarters full
  unsigned _shift = 32;  // a tag's home is its top bits
  std::vector<VELBaseUnknown*> _removed;
  std::vector<MemberKey> _pending;  // adds not settled, each with its reference
};

}  // namespace vel::detail
