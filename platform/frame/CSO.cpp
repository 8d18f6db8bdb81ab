#include <algorithm>
#include <new>
#include <utility>

#include "frame/SelectionStore.h"
#include "objectmodel/PlatformMeta.h"
#include "vel/VELCSO.h"
#include "vel/run/Participant.h"

namespace vel::detail {

MemberKey MemberKey::Of(VELBaseUnknown* iObject) {
  VELMetaClass* meta = iObject->GetMetaObject();
  if (meta && meta->IsAKindOf(VELPathElement::MetaObject())) {
    const auto* path = static_cast<const VELPathElement*>(iObject);
    return {iObject, path, path->Hash()};
  }
  return {iObject, nullptr, std::hash<const void*>()(iObject)};
}

SelectionStore::~SelectionStore() {
  for (const MemberKey& pending : _pending) pending.object->Release();
  for (const Member& member : _members)
    if (member.key.object) member.key.object->Release();
  for (VELBaseUnknown* former : _removed) former->Release();
}

std::size_t SelectionStore::SlotsFor(std::size_t iMembers) {
  std::size_t slots = 16;
  while (slots < 2 * iMembers) slots *= 2;
  return slots;
}

std::uint32_t SelectionStore::Find(const MemberKey& iKey) const {
  if (_slots.empty()) return kNone;
  const std::uint32_t tag = TagOf(iKey.hash);
  for (std::size_t at = Home(tag);; at = (at + 1) & Mask()) {
    const Slot& slot = _slots[at];
    if (slot.place == 0) return kNone;
    if (slot.tag == tag && _members[slot.place - 1].key == iKey)
      return static_cast<std::uint32_t>(at);
  }
}

void SelectionStore::Index(std::uint32_t iPlace) {
  const std::uint32_t tag = TagOf(_members[iPlace].key.hash);
  std::size_t at = Home(tag);
  while (_slots[at].place != 0) at = (at + 1) & Mask();
  _slots[at] = {iPlace + 1, tag};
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
  _slots.assign(iSlots, Slot());
  _shift = 32;
  for (std::size_t slots = iSlots; slots > 1; slots /= 2) --_shift;
  for (std::size_t place = 0; place < _members.size(); ++place)
    if (_members[place].key.object) Index(static_cast<std::uint32_t>(place));
}

void SelectionStore::Add(const MemberKey& iKey) {
  _pending.push_back(iKey);
  iKey.object->AddRef();
  // An index that the nearer caches hold gains nothing from a batch.
  if (_slots.size() < kBatchSlots) Settle();
}

// Makes room for iMore more elements, growing by half at least.
template <class Vector>
static void Reserve(Vector& ioVector, std::size_t iMore) {
  const std::size_t needed = ioVector.size() + iMore;
  if (needed > ioVector.capacity()) ioVector.reserve(std::max(needed, ioVector.capacity() * 3 / 2));
}

void SelectionStore::Settle() {
  if (_pending.empty()) return;
  // Everything that can fail comes first: a failure leaves the adds queued.
  const std::size_t count = _pending.size();
  Reserve(_members, count);
  Reserve(_added, count);
  if (2 * (_live + count) > _slots.size()) Reindex(SlotsFor(_live + count));
  std::vector<MemberKey> pending;
  pending.swap(_pending);
  constexpr std::size_t kAhead = 8;
  const auto load = [&](std::size_t iAt) {
    if (iAt < count) __builtin_prefetch(&_slots[Home(TagOf(pending[iAt].hash))]);
  };
  for (std::size_t at = 0; at < kAhead; ++at) load(at);
  for (std::size_t at = 0; at < count; ++at) {
    load(at + kAhead);
    const MemberKey& key = pending[at];
    // An equal member, or an equal add earlier in the batch: no change.
    if (Find(key) != kNone) {
      key.object->Release();
      continue;
    }
    const auto place = static_cast<std::uint32_t>(_members.size());
    _members.push_back({key, static_cast<std::uint32_t>(_added.size())});
    _added.push_back(place);
    ++_live;
    ++_addedLive;
    Index(place);
  }
  // The queue keeps its storage for the next batch.
  pending.clear();
  if (_pending.empty()) _pending.swap(pending);
}

void SelectionStore::Leave(const Member& iMember) {
  if (iMember.added != kNone) {
    _added[iMember.added] = kNone;
    --_addedLive;
    iMember.key.object->Release();
  } else {
    _removed.push_back(iMember.key.object);
  }
}

bool SelectionStore::Remove(const MemberKey& iKey) {
  Settle();
  const std::uint32_t slot = Find(iKey);
  if (slot == kNone) return false;
  const std::uint32_t place = _slots[slot].place - 1;
  Unindex(slot);
  const Member member = _members[place];
  _members[place].key.object = nullptr;
  --_live;
  Leave(member);
  if (_members.size() > 64 && _members.size() - _live > _live) Compact();
  return true;
}

void SelectionStore::Compact() {
  std::size_t write = 0;
  std::size_t cursor = _members.size();
  for (std::size_t read = 0; read < _members.size(); ++read) {
    if (read == _cursor) cursor = write;
    const Member& member = _members[read];
    if (!member.key.object) continue;
    if (member.added != kNone) _added[member.added] = static_cast<std::uint32_t>(write);
    _members[write++] = member;
  }
  _cursor = std::min(cursor, write);
  _members.resize(write);
  Reindex(_slots.size());
}

void SelectionStore::Clear() {
  Settle();
  // A table much larger than the set was needs not be swept on every clear.
  const bool shrink = _slots.size() > 8 * SlotsFor(_live);
  for (const Member& member : _members)
    if (member.key.object) Leave(member);
  _members.clear();
  _live = 0;
  _cursor = 0;
  _added.clear();
  _addedLive = 0;
  if (shrink)
    Reindex(SlotsFor(0));
  else
    std::fill(_slots.begin(), _slots.end(), Slot());
}

VELBaseUnknown* SelectionStore::Next() {
  Settle();
  while (_cursor < _members.size() && !_members[_cursor].key.object) ++_cursor;
  return _cursor < _members.size() ? _members[_cursor++].key.object : nullptr;
}

std::vector<VELBaseUnknown*> SelectionStore::TakeAdded() {
  Settle();
  std::vector<VELBaseUnknown*> added;
  added.reserve(_addedLive);
  for (const std::uint32_t place : _added) {
    if (place == kNone) continue;
    _members[place].added = kNone;
    added.push_back(_members[place].key.object);
  }
  _added.clear();
  _addedLive = 0;
  return added;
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
  // Without memory for the notification the changes stay pending: the next
  // publish announces them.
  auto* notification = new (std::nothrow) VELCSOChangeNotification();
  if (!notification) return;
  const std::vector<VELBaseUnknown*> added = store.TakeAdded();
  notification->AddedObjects.Reserve(static_cast<int>(added.size()));
  for (VELBaseUnknown* object : added) {
    object->AddRef();
    notification->AddedObjects.Append(object);
  }
  const std::vector<VELBaseUnknown*> removed = store.TakeRemoved();
  notification->RemovedObjects.Reserve(static_cast<int>(removed.size()));
  for (VELBaseUnknown* object : removed) notification->RemovedObjects.Append(object);
  DispatchCallbacks(VELCSOChangeNotification::ClassName(), this, notification);
  notification->Release();
}
