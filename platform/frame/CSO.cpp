#include <algorithm>
#include <bit>
#include <cstdint>
#include <new>
#include <utility>

#include "frame/SelectionStore.h"
#include "objectmodel/PlatformMeta.h"
#include "vel/VELCSO.h"
#include "vel/frame/Participant.h"

namespace vel::detail {

SelectionStore::~SelectionStore() {
  for (const Pending& pending : _pending) Release(pending.member);
  for (const Member member : _members)
    if (member) Release(member);
  for (const Member former : _removed) Release(former);
}

MemberKey SelectionStore::KeyOf(Member iMember) {
  VELBaseUnknown* object = ObjectOf(iMember);
  if ((iMember & 1) == 0) return {object, nullptr, MemberKey::AddressHash(object)};
  const auto* path = static_cast<const VELPathElement*>(object);
  return {object, path, path->Hash()};
}

bool SelectionStore::Equal(Member iMember, const MemberKey& iKey) {
  VELBaseUnknown* object = ObjectOf(iMember);
  if (object == iKey.object) return true;
  // Two path elements of one chain are one member.
  return iKey.path && (iMember & 1) != 0 &&
         *static_cast<const VELPathElement*>(object) == *iKey.path;
}

std::size_t SelectionStore::SlotsFor(std::size_t iMembers) {
  // A multiple of 16 slots (64 bytes), three quarters of which hold them.
  return std::max<std::size_t>(16, (iMembers + iMembers / 3 + 16) & ~std::size_t{15});
}

std::uint32_t SelectionStore::Find(const MemberKey& iKey, std::uint64_t iMixed) const {
  if (_slots.empty()) return kNone;
  const Slot tag = TagOf(iMixed);
  for (std::size_t at = Home(iMixed);; at = Next(at)) {
    const Slot slot = _slots[at];
    if (slot == 0) return kNone;
    const Slot place = slot & _placeMask;
    if (place != 0 && (slot & ~_placeMask) == tag && Equal(_members[place - 1], iKey))
      return static_cast<std::uint32_t>(at);
  }
}

inline bool SelectionStore::Insert(const MemberKey& iKey, std::uint64_t iMixed) {
  // One walk of the run: an equal member ends it, else the first slot of a
  // member taken out, or the empty slot that ends it, takes the new member.
  const auto place = static_cast<Slot>(_members.size()) + 1;
  const Slot tag = TagOf(iMixed);
  std::size_t free = SIZE_MAX;
  std::size_t at = Home(iMixed);
  for (;; at = Next(at)) {
    const Slot slot = _slots[at];
    if (slot == 0) break;
    const Slot held = slot & _placeMask;
    if (held == 0) {
      if (free == SIZE_MAX) free = at;
    } else if ((slot & ~_placeMask) == tag && Equal(_members[held - 1], iKey)) {
      return false;
    }
  }
  if (free != SIZE_MAX) {
    at = free;
    --_taken;
  }
  _slots[at] = tag | place;
  _members.push_back(MemberOf(iKey));
  ++_live;
  ++_addedLive;
  return true;
}

void SelectionStore::Reindex(std::size_t iSlots) {
  decltype(_slots) slots(iSlots);
  slots.swap(_slots);
  _taken = 0;
  // Room in a slot for every place the members can take until the next
  // rebuild: their room, or twice the slots (holes are closed before they
  // outnumber the members).
  const std::size_t places = std::max(_members.capacity(), 2 * iSlots) + 64;
  const int bits = std::min(31, static_cast<int>(std::bit_width(places)));
  _placeMask = (Slot{1} << bits) - 1;
  for (std::size_t place = 0; place < _members.size(); ++place) {
    const Member member = _members[place];
    if (!member) continue;
    const std::uint64_t mixed = Mix(KeyOf(member).hash);
    std::size_t at = Home(mixed);
    while (_slots[at] != 0) at = Next(at);
    _slots[at] = TagOf(mixed) | static_cast<Slot>(place + 1);
  }
}

// Makes room for iMore more elements, growing by half at least.
template <class Vector>
static void Reserve(Vector& ioVector, std::size_t iMore) {
  const std::size_t needed = ioVector.size() + iMore;
  if (needed > ioVector.capacity()) ioVector.reserve(std::max(needed, ioVector.capacity() * 3 / 2));
}

void SelectionStore::MakeRoom(std::size_t iMore) {
  Reserve(_members, iMore);
  const bool placesFit = _members.capacity() < _placeMask;
  if (placesFit && Roomy(_slots.size(), _live + _taken + iMore)) return;
  // A batch is indexed in a table of its size; adds one by one double it.
  Reindex(SlotsFor(std::max(_live + iMore, 2 * _live)));
}

void SelectionStore::Add(const MemberKey& iKey) {
  // Into an index that the nearer caches hold and that has room, at once: a
  // batch gains nothing there.
  if (_pending.empty() && _slots.size() <= kDirectSlots &&
      Roomy(_slots.size(), _live + _taken + 1) && _members.size() < _members.capacity()) {
    if (Insert(iKey, Mix(iKey.hash))) AddRef(iKey);
    return;
  }
  _pending.push_back({MemberOf(iKey), Mix(iKey.hash)});
  AddRef(iKey);
}

void SelectionStore::Settle() {
  if (_pending.empty()) return;
  // Everything that can fail comes first: a failure leaves the adds queued.
  const std::size_t count = _pending.size();
  MakeRoom(count);
  std::vector<Pending> pending;
  pending.swap(_pending);
  constexpr std::size_t kAhead = 8;
  const auto load = [&](std::size_t iAt) {
    if (iAt < count) __builtin_prefetch(&_slots[Home(pending[iAt].mixed)]);
  };
  for (std::size_t at = 0; at < kAhead; ++at) load(at);
  for (std::size_t at = 0; at < count; ++at) {
    load(at + kAhead);
    const Member member = pending[at].member;
    VELBaseUnknown* object = ObjectOf(member);
    const MemberKey key{object, (member & 1) ? static_cast<const VELPathElement*>(object) : nullptr,
                        0};
    // An equal member, or an equal add earlier in the batch: no change.
    if (!Insert(key, pending[at].mixed)) Release(member);
  }
  // The queue keeps the storage of a small batch for the next one; that of a
  // large one would stay with the set as long as it lives.
  pending.clear();
  if (_pending.empty() && pending.capacity() <= kKeptPending) _pending.swap(pending);
}

void SelectionStore::Leave(std::size_t iPlace, Member iMember) {
  if (iPlace >= _firstAdded) {
    --_addedLive;
    Release(iMember);
  } else {
    _removed.push_back(iMember);
  }
}

bool SelectionStore::Remove(const MemberKey& iKey) {
  Settle();
  const std::uint32_t slot = Find(iKey, Mix(iKey.hash));
  if (slot == kNone) return false;
  const Slot place = (_slots[slot] & _placeMask) - 1;
  _slots[slot] = Taken();
  ++_taken;
  const Member member = _members[place];
  _members[place] = 0;
  --_live;
  Leave(place, member);
  if (_members.size() > 64 && _members.size() - _live > _live) Compact();
  return true;
}

void SelectionStore::Compact() {
  // Each member's new place, for the index to follow without a rebuild.
  std::vector<Slot> moved(_members.size(), 0);
  std::size_t write = 0;
  // The walk and the members added since the last take start after as many
  // members as were there before them.
  std::size_t cursor = 0;
  std::size_t firstAdded = 0;
  for (std::size_t read = 0; read < _members.size(); ++read) {
    const Member member = _members[read];
    if (!member) continue;
    if (read < _cursor) ++cursor;
    if (read < _firstAdded) ++firstAdded;
    moved[read] = static_cast<Slot>(write);
    _members[write++] = member;
  }
  _cursor = cursor;
  _firstAdded = firstAdded;
  _members.resize(write);
  for (Slot& slot : _slots)
    if (const Slot place = slot & _placeMask; place != 0)
      slot = (slot & ~_placeMask) | (moved[place - 1] + 1);
}

void SelectionStore::Clear(bool iUnheard) {
  Settle();
  // A table much larger than the set was needs not be swept on every clear.
  const bool shrink = _slots.size() > 8 * SlotsFor(_live);
  if (iUnheard) {
    for (const Member member : _members)
      if (member) Release(member);
    DropRemoved();
  } else {
    for (std::size_t place = 0; place < _members.size(); ++place)
      if (_members[place]) Leave(place, _members[place]);
  }
  _members.clear();
  _live = 0;
  _cursor = 0;
  _firstAdded = 0;
  _addedLive = 0;
  _taken = 0;
  if (shrink)
    Reindex(SlotsFor(0));
  else
    std::fill(_slots.begin(), _slots.end(), Slot{0});
}

VELBaseUnknown* SelectionStore::Next() {
  Settle();
  while (_cursor < _members.size() && !_members[_cursor]) ++_cursor;
  return _cursor < _members.size() ? ObjectOf(_members[_cursor++]) : nullptr;
}

std::vector<VELBaseUnknown*> SelectionStore::TakeRemoved() {
  Settle();
  std::vector<VELBaseUnknown*> removed;
  removed.reserve(_removed.size());
  for (const Member member : _removed) removed.push_back(ObjectOf(member));
  _removed.clear();
  return removed;
}

void SelectionStore::DropRemoved() {
  Settle();
  std::vector<Member> removed;
  removed.swap(_removed);
  for (const Member member : removed) Release(member);
}

}  // namespace vel::detail

using vel::detail::MemberKey;

VEL_DEFINE_PLATFORM_CLASS(VELCSOChangeNotification, VELNotification)
VEL_DEFINE_PLATFORM_CLASS(VELCSO, VELEventSubscriber)

VELCSOChangeNotification::~VELCSOChangeNotification() {
  for (VELBaseUnknown* object : AddedObjects) object->Release();
  for (VELBaseUnknown* object : RemovedObjects) object->Release();
}

VELCSO::VELCSO(vel::Participant* iParticipant)
    : _participant(iParticipant), _store(std::make_unique<vel::detail::SelectionStore>()) {}

VELCSO::~VELCSO() = default;

int VELCSO::GetSize() const {
  return static_cast<int>(_store->Size());
}

void VELCSO::InitElementList() {
  _store->Rewind();
}

VELBaseUnknown* VELCSO::NextElement() {
  return _store->Next();
}

bool VELCSO::Contains(VELBaseUnknown* iElement) const {
  return iElement && _store->Contains(MemberKey::Of(iElement));
}

bool VELCSO::Recording() const {
  return _participant && _participant->Record().recordSelectionCalls;
}

void VELCSO::Record(const char* iOperation, VELBaseUnknown* iElement, int iNotify) {
  std::string element;
  if (iElement) {
    const MemberKey key = MemberKey::Of(iElement);
    element = key.path ? key.path->Identifier() : std::string("<") + iElement->IsA() + ">";
  }
  _participant->Record().selection.push_back({iOperation, std::move(element), iNotify});
}

void VELCSO::Empty(int iNotify) {
  if (Recording()) Record("Empty", nullptr, iNotify);
  // Published at once to nobody: nothing needs to be reported.
  _store->Clear(iNotify == 1 && CountCallbacks(VELCSOChangeNotification::ClassName()) == 0);
  if (iNotify == 1) Publish();
}

// A member removed since the last publish and taken back comes in at the end:
// it stays reported as removed and is reported as added, so that a set that
// follows these changes ends in the same order.
void VELCSO::AddElement(VELBaseUnknown* iElement, int iNotify) {
  if (Recording()) Record("AddElement", iElement, iNotify);
  if (iElement) _store->Add(MemberKey::Of(iElement));
  if (iNotify == 1) Publish();
}

void VELCSO::RemoveElement(VELBaseUnknown* iElement, int iNotify) {
  if (Recording()) Record("RemoveElement", iElement, iNotify);
  if (iElement) _store->Remove(MemberKey::Of(iElement));
  if (iNotify == 1) Publish();
}

void VELCSO::Publish() {
  auto& store = *_store;
  if (!store.HasChanges()) return;
  // Nobody to tell: the changes are taken, and the references of the members
  // that left go with them.
  if (CountCallbacks(VELCSOChangeNotification::ClassName()) == 0) {
    store.ForgetAdded();
    store.DropRemoved();
    return;
  }
  // Without memory for the notification the changes stay pending: the next
  // publish announces them.
  auto* notification = new (std::nothrow) VELCSOChangeNotification();
  if (!notification) return;
  notification->AddedObjects.Reserve(static_cast<int>(store.AddedCount()));
  store.TakeAdded([notification](VELBaseUnknown* iObject) {
    iObject->AddRef();
    notification->AddedObjects.Append(iObject);
  });
  const std::vector<VELBaseUnknown*> removed = store.TakeRemoved();
  notification->RemovedObjects.Reserve(static_cast<int>(removed.size()));
  for (VELBaseUnknown* object : removed) notification->RemovedObjects.Append(object);
  DispatchCallbacks(VELCSOChangeNotification::ClassName(), this, notification);
  notification->Release();
}
