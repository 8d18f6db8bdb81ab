#include <algorithm>
#include <utility>
#include <vector>

#include "objectmodel/InternedNames.h"
#include "objectmodel/PlatformMeta.h"
#include "vel/VELEventSubscriber.h"

namespace vel::detail {

// Event names are interned: a registration keeps the canonical pointer of its
// name, and a dispatch compares pointers.
struct Registration {
  VELEventSubscriber* subscriber;  // null once removed
  const char* event;
  VELSubscriberMethod method;
  VELSubscriberData data;
  VELCallback id;
};

struct SubscriberLinks {
  // The publishers that hold registrations of this subscriber, with their count.
  std::vector<std::pair<VELEventSubscriber*, int>> publishers;

  void Count(VELEventSubscriber* iPublisher, int iDelta) {
    auto it = std::find_if(publishers.begin(), publishers.end(),
                           [&](const auto& link) { return link.first == iPublisher; });
    if (it == publishers.end()) {
      if (iDelta > 0) publishers.emplace_back(iPublisher, iDelta);
      return;
    }
    it->second += iDelta;
    if (it->second <= 0) publishers.erase(it);
  }
};

// Registrations on one publisher. Kept alive by the dispatches under way, so
// that a callback may destroy the publisher, its own subscriber or any other
// registration: removed registrations are only marked while a dispatch runs,
// and dropped once none does; the table of a publisher gone goes with the
// last dispatch.
struct PublisherTable {
  VELEventSubscriber* publisher;  // null once the publisher is gone
  std::vector<Registration> registrations;
  int dispatching = 0;
  bool hasRemoved = false;

  // Removes what matches: at once, in one pass, unless a dispatch runs.
  template <class Matches>
  void Remove(Matches iMatches, bool iUpdateLinks) {
    std::size_t kept = 0;
    for (std::size_t at = 0; at < registrations.size(); ++at) {
      Registration& registration = registrations[at];
      if (registration.subscriber && iMatches(registration)) {
        if (iUpdateLinks && registration.subscriber->_asSubscriber)
          registration.subscriber->_asSubscriber->Count(publisher, -1);
        registration.subscriber = nullptr;
        hasRemoved = true;
      }
      if (dispatching > 0) continue;
      if (registration.subscriber) {
        if (kept != at) registrations[kept] = registration;
        ++kept;
      }
    }
    if (dispatching == 0) {
      registrations.resize(kept);
      hasRemoved = false;
    }
  }

  void Compact() {
    if (dispatching > 0 || !hasRemoved) return;
    std::erase_if(registrations, [](const Registration& r) { return r.subscriber == nullptr; });
    hasRemoved = false;
  }
};

namespace {
VELCallback nextCallbackId = 0;
}

}  // namespace vel::detail

using vel::detail::PublisherTable;
using vel::detail::Registration;

VEL_DEFINE_PLATFORM_CLASS(VELNotification, VELBaseUnknown)
VEL_DEFINE_PLATFORM_CLASS(VELEventSubscriber, VELBaseUnknown)

VELEventSubscriber::VELEventSubscriber() = default;

VELEventSubscriber::VELEventSubscriber(const VELEventSubscriber& iOther) : VELBaseUnknown(iOther) {}

VELEventSubscriber& VELEventSubscriber::operator=(const VELEventSubscriber& iOther) {
  // Registrations stay with the object they were made for: nothing to copy.
  if (this == &iOther) return *this;
  VELBaseUnknown::operator=(iOther);
  return *this;
}

VELEventSubscriber::~VELEventSubscriber() {
  if (PublisherTable* table = std::exchange(_asPublisher, nullptr)) {
    table->Remove([](const Registration&) { return true; }, true);
    table->publisher = nullptr;
    if (table->dispatching == 0) delete table;
  }
  if (_asSubscriber) {
    auto links = std::move(_asSubscriber);
    for (const auto& [publisher, count] : links->publishers)
      if (publisher->_asPublisher)
        publisher->_asPublisher->Remove(
            [this](const Registration& r) { return r.subscriber == this; }, false);
  }
}

void VELEventSubscriber::DispatchCallbacks(const char* iEvent, void* iFrom,
                                           VELNotification* iNotification) {
  if (!_asPublisher || !iEvent) return;
  // A name never registered has no callback to call.
  const char* event = vel::detail::FindInternedName(iEvent);
  if (!event) return;
  PublisherTable* table = _asPublisher;
  ++table->dispatching;
  // Registrations made during the dispatch wait for the next one.
  const std::size_t count = table->registrations.size();
  for (std::size_t i = 0; i < count && table->publisher; ++i) {
    const Registration& registration = table->registrations[i];
    if (!registration.subscriber || registration.event != event) continue;
    VELEventSubscriber* subscriber = registration.subscriber;
    const VELSubscriberMethod method = registration.method;
    VELSubscriberData data = registration.data;
    const VELCallback id = registration.id;
    (subscriber->*method)(iEvent, iFrom, iNotification, data, id);
  }
  if (--table->dispatching == 0 && !table->publisher)
    delete table;
  else
    table->Compact();
}

int VELEventSubscriber::CountCallbacks(const char* iEvent) const {
  if (!_asPublisher) return 0;
  const char* event = vel::detail::FindInternedName(iEvent);
  if (iEvent && !event) return 0;
  return static_cast<int>(std::count_if(
      _asPublisher->registrations.begin(), _asPublisher->registrations.end(),
      [&](const Registration& r) { return r.subscriber && (!event || r.event == event); }));
}

VELCallback AddCallback(VELEventSubscriber* iSubscriber, VELEventSubscriber* iPublisher,
                        const char* iEvent, VELSubscriberMethod iMethod, VELSubscriberData iData) {
  if (!iSubscriber || !iPublisher || !iEvent || !iMethod) return 0;
  if (!iPublisher->_asPublisher) iPublisher->_asPublisher = new PublisherTable{iPublisher, {}};
  if (!iSubscriber->_asSubscriber)
    iSubscriber->_asSubscriber = std::make_unique<vel::detail::SubscriberLinks>();
  const VELCallback id = ++vel::detail::nextCallbackId;
  iPublisher->_asPublisher->registrations.push_back(
      {iSubscriber, vel::detail::InternName(iEvent), iMethod, iData, id});
  iSubscriber->_asSubscriber->Count(iPublisher, 1);
  return id;
}

void RemoveCallbacksOn(VELEventSubscriber* iSubscriber, VELEventSubscriber* iPublisher,
                       const char* iEvent, VELSubscriberData iData) {
  if (!iSubscriber || !iPublisher || !iEvent || !iPublisher->_asPublisher) return;
  const char* event = vel::detail::FindInternedName(iEvent);
  if (!event) return;
  iPublisher->_asPublisher->Remove(
      [&](const Registration& r) {
        return r.subscriber == iSubscriber && r.event == event && r.data == iData;
      },
      true);
}

void RemoveSubscriberCallbacks(VELEventSubscriber* iSubscriber, VELEventSubscriber* iPublisher) {
  if (!iSubscriber || !iPublisher || !iPublisher->_asPublisher) return;
  iPublisher->_asPublisher->Remove(
      [&](const Registration& r) { return r.subscriber == iSubscriber; }, true);
}
