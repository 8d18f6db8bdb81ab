// The members of a selection set in order, with constant-time membership, and
// the changes not published yet. Everything lies in two flat arrays: the
// members as handles of a word each, in order with the holes of members taken
// out, and an index of four-byte slots. A large selection is walked, emptied
// and filled again without chasing nodes.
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

  // Inline: a set makes the key of every object added to it.
  static MemberKey Of(VELBaseUnknown* iObject) {
    if (!iObject->IsPathElementObject()) return {iObject, nullptr, AddressHash(iObject)};
    const auto* path = static_cast<const VELPathElement*>(iObject);
    return {iObject, path, path->Hash()};
  }
  // The hash of an object that is a member by identity: its address (the
  // set mixes every hash).
  static std::size_t AddressHash(const VELBaseUnknown* iObject) {
    return reinterpret_cast<std::uintptr_t>(iObject);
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
  // is there already. The adds are queued with their reference, and settled
  // together before anything else is asked or done: the index is then sized
  // once for all of them, and a batch loads the index slots of the adds to
  // come while it settles the first ones.
  void Add(const MemberKey& iKey);

  std::size_t Size() {
    Settle();
    return _live;
  }
  bool Contains(const MemberKey& iKey) {
    Settle();
    return Find(iKey, Mix(iKey.hash)) != kNone;
  }
  // Takes the member equal to the key out; answers whether there was one.
  bool Remove(const MemberKey& iKey);
  // Every member leaves, in order. iUnheard: the changes are published at
  // once to nobody, so the members leave without being reported, and so do
  // the changes not published yet.
  void Clear(bool iUnheard = false);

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
    ForgetAdded();
  }
  // The members added since the last take are no longer news.
  void ForgetAdded() {
    Settle();
    _firstAdded = _members.size();
    _addedLive = 0;
  }
  // The former members in the order they left, with the set's former
  // references, now the caller's.
  std::vector<VELBaseUnknown*> TakeRemoved();
  // The same, let go.
  void DropRemoved();

 private:
  static constexpr std::uint32_t kNone = UINT32_MAX;
  // The most queued adds whose storage is kept from one batch to the next.
  static constexpr std::size_t kKeptPending = 64;
  // An index up to this many slots (1 MiB) takes its adds at once.
  static constexpr std::size_t kDirectSlots = std::size_t{1} << 18;

  // A member: its object, the low bit set when it is a path element (objects
  // are aligned, the bit is free); 0 for the hole of a member taken out.
  using Member = std::uintptr_t;
  static Member MemberOf(const MemberKey& iKey) {
    return reinterpret_cast<Member>(iKey.object) | (iKey.path ? 1 : 0);
  }
  static VELBaseUnknown* ObjectOf(Member iMember) {
    return reinterpret_cast<VELBaseUnknown*>(iMember & ~Member{1});
  }
  // Path elements are counted without a call.
  static void AddRef(const MemberKey& iKey) {
    if (iKey.path)
      static_cast<VELPathElement*>(iKey.object)->AddRef();
    else
      iKey.object->AddRef();
  }
  static void Release(Member iMember) {
    if (iMember & 1)
      static_cast<VELPathElement*>(ObjectOf(iMember))->Release();
    else
      ObjectOf(iMember)->Release();
  }
  static MemberKey KeyOf(Member iMember);
  static bool Equal(Member iMember, const MemberKey& iKey);

  // The member's hash mixed, so that every bit of it depends on every bit of
  // the key: its high half places it in the index, its low half tags it.
  static std::uint64_t Mix(std::size_t iHash) {
    auto mixed = static_cast<std::uint64_t>(iHash);
    mixed ^= mixed >> 33;
    mixed *= 0xff51afd7ed558ccdull;
    mixed ^= mixed >> 33;
    mixed *= 0xc4ceb9fe1a85ec53ull;
    mixed ^= mixed >> 33;
    return mixed;
  }

  // One slot of the index: 0 when empty; else the member's place plus one in
  // its low bits, and above them bits of the mixed hash that spare most
  // look-ups a visit to the member. A slot whose place is 0 but that is not
  // empty is one whose member was taken out: look-ups go on past it, and an
  // add may take it. The table's size is any, its home reached by a multiply.
  using Slot = std::uint32_t;
  std::size_t Home(std::uint64_t iMixed) const {
    return static_cast<std::size_t>(((iMixed >> 32) * std::uint64_t{_slots.size()}) >> 32);
  }
  Slot TagOf(std::uint64_t iMixed) const { return static_cast<Slot>(iMixed) & ~_placeMask; }
  std::size_t Next(std::size_t iAt) const { return iAt + 1 == _slots.size() ? 0 : iAt + 1; }
  Slot Taken() const { return _placeMask + 1; }

  // An add queued: the member, with its reference, and its mixed hash.
  struct Pending {
    Member member;
    std::uint64_t mixed;
  };

  void Settle();
  // The slot of the member equal to the key, or kNone.
  std::uint32_t Find(const MemberKey& iKey, std::uint64_t iMixed) const;
  // Indexes the key's member at the end and answers true, unless an equal
  // member is there. The room must be made first.
  [[gnu::always_inline]] inline bool Insert(const MemberKey& iKey, std::uint64_t iMixed);
  void MakeRoom(std::size_t iMore);
  // Leaving leaves no trace for a member added since the last take; any other
  // is reported removed.
  void Leave(std::size_t iPlace, Member iMember);
  // Rebuilds the index with iSlots slots from the members.
  void Reindex(std::size_t iSlots);
  static std::size_t SlotsFor(std::size_t iMembers);
  // At most three quarters full, the slots of members taken out counted: a
  // run of slots then mostly stays within a cache line, and the tags spare
  // most probes a visit to the member.
  static bool Roomy(std::size_t iSlots, std::size_t iUsed) { return 4 * iUsed <= 3 * iSlots; }
  // Closes the holes when they are the larger part.
  void Compact();

  std::vector<Member, LargeTableAllocator<Member>> _members;  // in order, with holes
  std::size_t _live = 0;
  std::size_t _cursor = 0;
  // The members from this place on were added since the last take; so many
  // of them are still there.
  std::size_t _firstAdded = 0;
  std::size_t _addedLive = 0;
  std::vector<Slot, LargeTableAllocator<Slot>> _slots;  // empty, or at most three quarters used
  std::size_t _taken = 0;                               // slots of members taken out
  Slot _placeMask = 0;                                  // the bits of a slot that hold a place
  std::vector<Member> _removed;
  std::vector<Pending> _pending;  // adds not settled, each with its reference
};

}  // namespace vel::detail
