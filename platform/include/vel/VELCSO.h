// The selection set of an editor, and the notification of its changes.
#pragma once

#include <memory>

#include "vel/VELEventSubscriber.h"
#include "vel/VELList.h"
#include "vel/VELTypes.h"

namespace vel {
class Participant;
namespace detail {
struct SelectionStore;
}
}  // namespace vel

// Published by a selection set with the changes made since its last publish.
// The lists are read directly; the notification keeps what they point to alive.
class VEL_EXPORT VELCSOChangeNotification : public VELNotification {
 public:
  VELCSOChangeNotification() = default;
  ~VELCSOChangeNotification() override;
  VELMetaClass* GetMetaObject() const override;
  static VELMetaClass* MetaObject();
  static const char* ClassName();

  VELListPtrVELBaseUnknown AddedObjects;
  VELListPtrVELBaseUnknown RemovedObjects;
};

// Ordered set of objects. Path elements are members by value (two paths with
// the same chain are the same member); other objects by identity. The set holds
// a reference on each member. iNotify 1 publishes, in one notification, every
// change made since the last publish: a member added and removed again in
// between is no change; one removed and taken back has moved to the end, and
// is in both lists.
class VEL_EXPORT VELCSO : public VELEventSubscriber {
 public:
  // Calls are recorded in the participant's frame record when it asks for it.
  explicit VELCSO(vel::Participant* iParticipant = nullptr);
  VELCSO(const VELCSO&) = delete;
  VELCSO& operator=(const VELCSO&) = delete;
  ~VELCSO() override;

  VELMetaClass* GetMetaObject() const override;
  static VELMetaClass* MetaObject();
  static const char* ClassName();

  int GetSize() const;
  void InitElementList();
  // The next member in order, or null after the last.
  VELBaseUnknown* NextElement();

  void Empty(int iNotify = 1);
  void AddElement(VELBaseUnknown* iElement, int iNotify = 1);
  void RemoveElement(VELBaseUnknown* iElement, int iNotify = 1);

  bool Contains(VELBaseUnknown* iElement) const;

 private:
  void Publish();
  // Whether the participant's record asks for the calls, and the call recorded.
  bool Recording() const;
  void Record(const char* iOperation, VELBaseUnknown* iElement, int iNotify);

  vel::Participant* _participant;
  std::unique_ptr<vel::detail::SelectionStore> _store;
};
