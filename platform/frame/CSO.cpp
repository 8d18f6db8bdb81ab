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

void OrderedChanges::Add(const MemberKey& iKey) {
  _index.emplace(iKey, _objects.size());
  _objects.push_back(iKey.object);
}

VELBaseUnknown* OrderedChanges::Remove(const MemberKey& iKey) {
  auto it = _index.find(iKey);
  if (it == _index.end()) return nullptr;
  VELBaseUnknown* object = std::exchange(_objects[it->second], nullptr);
  _index.erase(it);
  return object;
}

std::vector<VELBaseUnknown*> OrderedChanges::Take() {
  std::vector<VELBaseUnknown*> objects;
  objects.reserve(_index.size());
  for (VELBaseUnknown* object : _objects)
    if (object) objects.push_back(object);
  _objects.clear();
  _index.clear();
  return objects;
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

VELCSO::~VELCSO() {
  for (const MemberKey& member : _store->members) member.object->Release();
  for (VELBaseUnknown* former : _store->removed.Take()) former->Release();
}

int VELCSO::GetSize() const { return static_cast<int>(_store->index.size()); }

void VELCSO::InitElementList() { _store->cursor = _store->members.begin(); }

VELBaseUnknown* VELCSO::NextElement() {
  if (_store->cursor == _store->members.end()) return nullptr;
  return (_store->cursor++)->object;
}

bool VELCSO::Contains(VELBaseUnknown* iElement) const {
  return iElement && _store->index.count(MemberKey::Of(iElement)) != 0;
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

// A member leaves the set: reported as removed, unless it came in since the
// last publish, when it leaves no trace.
static void Leave(vel::detail::SelectionStore& ioStore, const MemberKey& iMember) {
  if (VELBaseUnknown* added = ioStore.added.Remove(iMember))
    added->Release();
  else
    ioStore.removed.Add(iMember);
}

void VELCSO::Empty(int iNotify) {
  Record("Empty", nullptr, iNotify);
  auto& store = *_store;
  // Keys point into their members: unindex before any member can go.
  store.index.clear();
  for (const MemberKey& member : store.members) Leave(store, member);
  store.members.clear();
  store.cursor = store.members.end();
  if (iNotify == 1) Publish();
}

void VELCSO::AddElement(VELBaseUnknown* iElement, int iNotify) {
  Record("AddElement", iElement, iNotify);
  auto& store = *_store;
  if (iElement) {
    const MemberKey key = MemberKey::Of(iElement);
    if (auto [entry, isNew] = store.index.try_emplace(key, store.members.end()); isNew) {
      iElement->AddRef();
      entry->second = store.members.insert(store.members.end(), key);
      // A member removed since the last publish and taken back comes in at the
      // end: it stays reported as removed and is reported as added, so that a
      // set that follows these changes ends in the same order.
      store.added.Add(key);
    }
  }
  if (iNotify == 1) Publish();
}

void VELCSO::RemoveElement(VELBaseUnknown* iElement, int iNotify) {
  Record("RemoveElement", iElement, iNotify);
  auto& store = *_store;
  if (iElement) {
    auto it = store.index.find(MemberKey::Of(iElement));
    if (it != store.index.end()) {
      auto position = it->second;
      store.index.erase(it);
      if (store.cursor == position) ++store.cursor;
      const MemberKey member = *position;
      store.members.erase(position);
      Leave(store, member);
    }
  }
  if (iNotify == 1) Publish();
}

void VELCSO::Publish() {
  auto& store = *_store;
  if (store.added.IsEmpty() && store.removed.IsEmpty()) return;
  // Without memory for the notification the changes stay pending: the next
  // publish announces them.
  auto* notification = new (std::nothrow) VELCSOChangeNotification();
  if (!notification) return;
  const std::vector<VELBaseUnknown*> added = store.added.Take();
  notification->AddedObjects.Reserve(static_cast<int>(added.size()));
  for (VELBaseUnknown* object : added) {
    object->AddRef();
    notification->AddedObjects.Append(object);
  }
  const std::vector<VELBaseUnknown*> removed = store.removed.Take();
  notification->RemovedObjects.Reserve(static_cast<int>(removed.size()));
  for (VELBaseUnknown* object : removed) notification->RemovedObjects.Append(object);
  DispatchCallbacks(VELCSOChangeNotification::ClassName(), this, notification);
  notification->Release();
}
