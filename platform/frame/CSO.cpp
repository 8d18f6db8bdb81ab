#include <algorithm>
#include <new>
#include <utility>

#include "frame/SelectionStore.h"
#include "objectmodel/PlatformMeta.h"
#include "vel/VELCSO.h"
#include "vel/frame/Participant.h"

namespace vel::detail {

MemberKey MemberKey::Of(VELBaseUnknown* iObject) {
  static VELMetaClass* const pathMeta = VELPathElement::MetaObject();
  VELMetaClass* meta = iObject->GetMetaObject();
  if (meta == pathMeta || (meta && meta->IsAKindOf(pathMeta))) {
    const auto* path = static_cast<const VELPathElement*>(iObject);
    return {iObject, path, path->Hash()};
  }
  return {iObject, nullptr, std::hash<const void*>()(iObject)};
}

SelectionStore::~SelectionStore() {
  for (const MemberKey& pending : _pending) pending.object->Release();
  for (const Member member : _members)
    if (member) ObjectOf(member)->Release();
  for (VELBaseUnknown* former : _removed) former->Release();
}

bool SelectionStore::Equal(Member iMember, const MemberKey& iKey) {
  VELBaseUnknown* object = ObjectOf(iMember);
  if (object == iKey.object) return true;
  // Two path elements of one chain are one member.
  return iKey.path && (iMember & 1) != 0 &&
         *static_cast<const VELPathElement*>(object) == *iKey.path;
}

std::size_t SelectionStore::SlotsFor(std::size_t iMembers) {
  std::size_t slots = 16;
  while (!Roomy(slots, iMembers)) slots *= 2;
  return slots;
}

std::uint32_t SelectionStore::Find(const MemberKey& iKey) const {
  if (_slots.empty()) return kNone;
  const std::uint32_t tag = TagOf(iKey.hash);
  for (std::size_t at = Home(tag);; at = (at + 1) & Mask()) {
    const Slot& slot = _slots[at];
    if (slot.place == 0) return kNone;
    if (slot.tag == tag && Equal(_members[slot.place - 1], iKey))
      return static_cast<std::uint32_t>(at);
  }
}

void SelectionStore::Index(Slot iSlot) {
  std::size_t at = Home(iSlot.tag);
  while (_slots[at].place != 0) at = (at + 1) & Mask();
  _slots[at] = iSlot;
}

bool SelectionStore::Insert(const MemberKey& iKey) {
  // One walk of the run: an equal member ends it, else the first empty slot
  // takes the new member's place.
  const auto place = static_cast<std::uint32_t>(_members.size());
  const std::uint32_t tag = TagOf(iKey.hash);
  for (std::size_t at = Home(tag);; at = (at + 1) & Mask()) {
    Slot& slot = _slots[at];
    if (slot.place == 0) {
      slot = {place + 1, tag};
      break;
    }
    if (slot.tag == tag && Equal(_members[slot.place - 1], iKey)) return false;
  }
  _members.push_back(MemberOf(iKey));
  ++_live;
  ++_addedLive;
  return true;
}

void SelectionStore::Unindex(std::size_t iSlot) {
  // Backward shift: a later slot of the run moves into the hole unless its
  // home lies after the hole, so that no look-up meets an empty slot early.
  std::size_t hole = iSlot;
  for (std::size_t at = (hole + 1) & Mask(); _slots[at].place != 0; at = (at + 1) & Mask()) {
    const std::size_t home = Home(_slots[at].tag);
    if (((at - home) & Mask()) >= ((at - hole) & Mask())) {
      _slots[hole] = _slots[at];
      hole = at;
    }
  }
  _slots[hole] = Slot();
}

void SelectionStore::Reindex(std::size_t iSlots) {
  decltype(_slots) slots(iSlots);
  slots.swap(_slots);
  _shift = 32;
  for (std::size_t size = iSlots; size > 1; size /= 2) --_shift;
  // A tag holds its home in any table: the members need not be visited.
  for (const Slot& slot : slots)
    if (slot.place != 0) Index(slot);
}

// Makes room for iMore more elements, growing by half at least.
template <class Vector>
static void Reserve(Vector& ioVector, std::size_t iMore) {
  const std::size_t needed = ioVector.size() + iMore;
  if (needed > ioVector.capacity()) ioVector.reserve(std::max(needed, ioVector.capacity() * 3 / 2));
}

void SelectionStore::MakeRoom(std::size_t iMore) {
  Reserve(_members, iMore);
  if (!Roomy(_slots.size(), _live + iMore)) Reindex(SlotsFor(_live + iMore));
}

void SelectionStore::Add(const MemberKey& iKey) {
  // An index that the nearer caches hold gains nothing from a batch.
  if (_slots.size() < kBatchSlots && _pending.empty()) {
    MakeRoom(1);
    if (Insert(iKey)) iKey.object->AddRef();
    return;
  }
  _pending.push_back(iKey);
  iKey.object->AddRef();
}

void SelectionStore::Settle() {
  if (_pending.empty()) return;
  // Everything that can fail comes first: a failure leaves the adds queued.
  const std::size_t count = _pending.size();
  MakeRoom(count);
  std::vector<MemberKey> pending;
  pending.swap(_pending);
  constexpr std::size_t kAhead = 8;
  const auto load = [&](std::size_t iAt) {
    if (iAt < count) __builtin_prefetch(&_slots[Home(TagOf(pending[iAt].hash))]);
  };
  for (std::size_t at = 0; at < kAhead; ++at) load(at);
  for (std::size_t at = 0; at < count; ++at) {
    load(at + kAhead);
    // An equal member, or an equal add earlier in the batch: no change.
    if (!Insert(pending[at])) pending[at].object->Release();
  }
  // The queue keeps the storage of a batch of moderate size for the next one;
  // that of a large one would stay with the set as long as it lives.
  pending.clear();
  if (_pending.empty() && pending.capacity() <= kKeptPending) _pending.swap(pending);
}

void SelectionStore::Leave(std::size_t iPlace, Member iMember) {
  if (iPlace >= _firstAdded) {
    --_addedLive;
    ObjectOf(iMember)->Release();
  } else {
    _removed.push_back(ObjectOf(iMember));
  }
}

bool SelectionStore::Remove(const MemberKey& iKey) {
  Settle();
  const std::uint32_t slot = Find(iKey);
  if (slot == kNone) return false;
  const std::uint32_t place = _slots[slot].place - 1;
  Unindex(slot);
  const Member member = _members[place];
  _members[place] = 0;
  --_live;
  Leave(place, member);
  if (_members.size() > 64 && _members.size() - _live > _live) Compact();
  return true;
}

void SelectionStore::Compact() {
  // Each member's new place, for the index to follow without a rebuild.
  std::vector<std::uint32_t> moved(_members.size(), 0);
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
    moved[read] = static_cast<std::uint32_t>(write);
    _members[write++] = member;
  }
  _cursor = cursor;
  _firstAdded = firstAdded;
  _members.resize(write);
  for (Slot& slot : _slots)
    if (slot.place != 0) slot.place = moved[slot.place - 1] + 1;
}

void SelectionStore::Clear() {
  Settle();
  // A table much larger than the set was needs not be swept on every clear.
  const bool shrink = _slots.size() > 8 * SlotsFor(_live);
  for (std::size_t place = 0; place < _members.size(); ++place)
    if (_members[place]) Leave(place, _members[place]);
  _members.clear();
  _live = 0;
  _cursor = 0;
  _firstAdded = 0;
  _addedLive = 0;
  if (shrink) {
    _slots.clear();  // nothing to carry over
    Reindex(SlotsFor(0));
  } else {
    std::fill(_slots.begin(), _slots.end(), Slot());
  }
}

VELBaseUnknown* SelectionStore::Next() {
  Settle();
  while (_cursor < _members.size() && !_members[_cursor]) ++_cursor;
  return _cursor < _members.size() ? ObjectOf(_members[_cursor++]) : nullptr;
}

std::vector<VELBaseUnknown*> SelectionStore::TakeRemoved() {
  Settle();
  std::vector<VELBaseUnknown*> removed;
  removed.swap(_removed);
  return removed;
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

void VELCSO::Record(const char* iOperation, VELBaseUnknown* iElement, int iNotify) {
  if (!_participant || !_participant->Record().recordSelectionCalls) return;
  std::string element;
  if (iElement) {
    const MemberKey key = MemberKey::Of(iElement);
    element = key.path ? key.path->Identifier() : std::string("<") + iElement->IsA() + ">";
  }
  _participant->Record().selection.push_back({iOperation, std::move(element), iNotify});
}

void VELCSO::Empty(int iNotify) {
  Record("Empty", nullptr, iNotify);
  _store->Clear();
  if (iNotify == 1) Publish();
}

// A member removed since the last publish and taken back comes in at the end:
// it stays reported as removed and is reported as added, so that a set that
// follows these changes ends in the same order.
void VELCSO::AddElement(VELBaseUnknown* iElement, int iNotify) {
  Record("AddElement", iElement, iNotify);
  if (iElement) _store->Add(MemberKey::Of(iElement));
  if (iNotify == 1) Publish();
}

void VELCSO::RemoveElement(VELBaseUnknown* iElement, int iNotify) {
  Record("RemoveElement", iElement, iNotify);
  if (iElement) _store->Remove(MemberKey::Of(iElement));
  if (iNotify == 1) Publish();
}

void VELCSO::Publish() {
  auto& store = *_store;
  if (!store.HasChanges()) return;
  // Nobody to tell: the changes are taken, and the references of the members
  // that left go with them.
  if (CountCallbacks(VELCSOChangeNotification::ClassName()) == 0) {
    store.TakeAdded([](VELBaseUnknown*) {});
    for (VELBaseUnknown* object : store.TakeRemoved()) object->Release();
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
