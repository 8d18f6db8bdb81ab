// Calls a function on every event of one name that a frame object publishes,
// while it lives.
#pragma once

#include <functional>
#include <utility>

#include "vel/VELEventSubscriber.h"

namespace studio {

class EventWatcher final : public VELEventSubscriber {
 public:
  using Handler = std::function<void(void* iFrom)>;

  EventWatcher(VELEventSubscriber& iPublisher, const char* iEvent, Handler iHandler)
      : _handler(std::move(iHandler)) {
    AddCallback(this, &iPublisher, iEvent, &EventWatcher::On, nullptr);
  }
  EventWatcher(const EventWatcher&) = delete;
  EventWatcher& operator=(const EventWatcher&) = delete;

  void On(VELCallbackInfo, void* iFrom, VELNotification*, VELSubscriberData, VELCallback) {
    _handler(iFrom);
  }

 private:
  Handler _handler;
};

}  // namespace studio
