// Events: publishers, subscribers and member callbacks that run inside the
// publishing call.
#pragma once

#include <memory>
#include <vector>

#include "vel/VELBaseUnknown.h"
#include "vel/VELTypes.h"

class VELEventSubscriber;
class VELNotification;

using VELCallbackInfo = const char*;  // the event name
using VELSubscriberData = void*;      // the client data given at registration
using VELCallback = int;              // the id of a registration

using VELSubscriberMethod = void (VELEventSubscriber::*)(VELCallbackInfo iEvent, void* iFrom,
                                                         VELNotification* iNotification,
                                                         VELSubscriberData iData,
                                                         VELCallback iCallback);

namespace vel::detail {
struct PublisherTable;
struct SubscriberLinks;
}  // namespace vel::detail

class VEL_EXPORT VELNotification : public VELBaseUnknown {
 public:
  VELMetaClass* GetMetaObject() const override;
  static VELMetaClass* MetaObject();
  static const char* ClassName();
};

// Anything that publishes events or subscribes to them. Destroying one removes
// every registration it takes part in, on either side.
class VEL_EXPORT VELEventSubscriber : public VELBaseUnknown {
 public:
  VELEventSubscriber();
  VELEventSubscriber(const VELEventSubscriber& iOther);
  VELEventSubscriber& operator=(const VELEventSubscriber& iOther);
  ~VELEventSubscriber() override;

  VELMetaClass* GetMetaObject() const override;
  static VELMetaClass* MetaObject();
  static const char* ClassName();

  // Publishing: calls, in registration order, every callback registered for
  // the event when the dispatch starts and still registered when its turn comes.
  void DispatchCallbacks(const char* iEvent, void* iFrom, VELNotification* iNotification);
  // Number of registrations on this publisher, for diagnostics and tests.
  int CountCallbacks(const char* iEvent = nullptr) const;

 private:
  friend struct vel::detail::PublisherTable;
  friend VELCallback AddCallback(VELEventSubscriber*, VELEventSubscriber*, const char*,
                                 VELSubscriberMethod, VELSubscriberData);
  friend void RemoveCallbacksOn(VELEventSubscriber*, VELEventSubscriber*, const char*,
                                VELSubscriberData);
  friend void RemoveSubscriberCallbacks(VELEventSubscriber*, VELEventSubscriber*);

  // Owned; a dispatch under way keeps it past the publisher's end.
  vel::detail::PublisherTable* _asPublisher = nullptr;
  std::unique_ptr<vel::detail::SubscriberLinks> _asSubscriber;
};

VEL_EXPORT VELCallback AddCallback(VELEventSubscriber* iSubscriber, VELEventSubscriber* iPublisher,
                                   const char* iEvent, VELSubscriberMethod iMethod,
                                   VELSubscriberData iData);
VEL_EXPORT void RemoveCallbacksOn(VELEventSubscriber* iSubscriber, VELEventSubscriber* iPublisher,
                                  const char* iEvent, VELSubscriberData iData);
VEL_EXPORT void RemoveSubscriberCallbacks(VELEventSubscriber* iSubscriber,
                                          VELEventSubscriber* iPublisher);

// Member callbacks of a subscriber's own class.
template <class T>
VELCallback AddCallback(T* iSubscriber, VELEventSubscriber* iPublisher, const char* iEvent,
                        void (T::*iMethod)(VELCallbackInfo, void*, VELNotification*,
                                           VELSubscriberData, VELCallback),
                        VELSubscriberData iData) {
  return AddCallback(static_cast<VELEventSubscriber*>(iSubscriber), iPublisher, iEvent,
                     static_cast<VELSubscriberMethod>(iMethod), iData);
}
