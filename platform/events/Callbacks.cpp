#include <algorithm>
#include <utility>
#include <vector>

#include "objectmodel/InternedNames.h"
#include "objectmodel/PlatformMeta.h"
#include "vel/VELEventSubscriber.h"

namespace vel::detail {

namespace {
VELCallback nextCallbackId = 0;
}

// Event names are interned: a registration keeps the canonical pointer of its
// name, and a dispatch compares pointers.
struct Registration {
  VELEventSubscriber* subscriber;  // null once removed
  const char* event;
  VELSubscriberMethod method;
  VELSubscriberData data;
  VELCallback id;
  // The subscriber's only registration on the publisher; false may be
  // wrong, true never is.
  bool alone = false;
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

  // Whether the subscriber holds exactly one registration on the publisher.
  bool HoldsOne(const VELEventSubscriber* iPublisher) const {
    for (const auto& [publisher, count] : publishers)
      if (publisher == iPublisher) return count == 1;
    return false;
  }
  bool HoldsAny(const VELEventSubscriber* iPublisher) const {
    return std::any_of(publishers.begin(), publishers.end(),
                       [&](const auto& link) { return link.first == iPublisher; });
  }
};

// Registrations on one publisher. Kept alive by the dispatches under way, so
// that a callback may destroy the publisher, its own subscriber or any other
// registration: removed registrations are only marked while a dispatch runs,
// and dropped once none does; the table of a publisher gone goes with the
// last dispatch.
//
// A single registration removed stays, marked, as a remnant, its
// subscriber's link still counted, until anything else touches the table:
// made again at once with the same event, method and data (as the command
// availability does at every request), it comes back in place, and the link
// is never undone and done again. Outside a dispatch the remnant is moved
// last, where a new registration would go; inside one, only the last live
// registration becomes a remnant, so that its place is where a new one would
// come in the order of later dispatches. A registration made during a
// dispatch, revived or new, has an id past the dispatch's start and waits
// for the next one.
struct PublisherTable {
  VELEventSubscriber* publisher;  // null once the publisher is gone
  std::vector<Registration> registrations;
  int dispatching = 0;
  bool hasRemoved = false;
  VELEventSubscriber* remnantOf = nullptr;  // whose the remnant is, if there is one
  std::size_t remnantAt = 0;

  // Drops the remnant for good: at once, or once no dispatch runs.
  void Settle() {
    if (!remnantOf) return;
    if (remnantOf->_asSubscriber) remnantOf->_asSubscriber->Count(publisher, -1);
    if (dispatching > 0)
      hasRemoved = true;
    else
      registrations.erase(registrations.begin() + static_cast<std::ptrdiff_t>(remnantAt));
    remnantOf = nullptr;
  }

  // Removes what matches: at once, in one pass, unless a dispatch runs.
  // iRemnant: a single registration removed so becomes the remnant.
  template <class Matches>
  void Remove(Matches iMatches, bool iUpdateLinks, bool iRemnant = false) {
    Settle();
    const std::size_t size = registrations.size();
    std::size_t matches = 0;
    std::size_t match = 0;
    std::size_t lastLive = size;
    for (std::size_t at = 0; at < size; ++at) {
      const Registration& registration = registrations[at];
      if (!registration.subscriber) continue;
      lastLive = at;
      if (iMatches(registration)) {
        match = at;
        ++matches;
      }
    }
    if (matches == 0) return;
    if (matches == 1 && iRemnant && iUpdateLinks && (dispatching == 0 || match == lastLive)) {
      // Outside a dispatch moved last, where a registration made again goes;
      // mostly it is there.
      if (dispatching == 0 && match + 1 != size) {
        const auto at = registrations.begin() + static_cast<std::ptrdiff_t>(match);
        std::rotate(at, at + 1, registrations.end());
        match = size - 1;
      }
      Registration& remnant = registrations[match];
      remnantOf = remnant.subscriber;
      remnantAt = match;
      remnant.alone = remnantOf->_asSubscriber->HoldsOne(publisher);
      remnant.subscriber = nullptr;
      return;
    }
    if (dispatching > 0) {
      for (Registration& registration : registrations) {
        if (!registration.subscriber || !iMatches(registration)) continue;
        Unlink(registration, iUpdateLinks);
        registration.subscriber = nullptr;
        hasRemoved = true;
      }
      return;
    }
    std::size_t kept = 0;
    for (std::size_t at = 0; at < registrations.size(); ++at) {
      const Registration& registration = registrations[at];
      if (!registration.subscriber) continue;
      if (iMatches(registration)) {
        Unlink(registration, iUpdateLinks);
        continue;
      }
      if (kept != at) registrations[kept] = registration;
      ++kept;
    }
    registrations.resize(kept);
    hasRemoved = false;
  }

  // The subscriber's one registration here, when it is the last one and
  // matches, and no remnant waits: made the remnant without a walk of the
  // table. Mostly it is there, made again last time. iMatches may compare the
  // event with the pointer given: a registration holds the canonical one.
  template <class Matches>
  bool RemoveLastAlone(VELEventSubscriber* iSubscriber, Matches iMatches) {
    if (remnantOf || registrations.empty()) return false;
    Registration& last = registrations.back();
    if (last.subscriber != iSubscriber || !last.alone || !iMatches(last)) return false;
    remnantOf = iSubscriber;
    remnantAt = registrations.size() - 1;
    last.subscriber = nullptr;
    return true;
  }

  // The remnant made again, if the registration is the remnant's.
  VELCallback Revive(VELEventSubscriber* iSubscriber, const char* iEvent,
                     VELSubscriberMethod iMethod, VELSubscriberData iData, VELCallback iId) {
    if (!remnantOf || remnantOf != iSubscriber) return 0;
    Registration& remnant = registrations[remnantAt];
    if (remnant.event != iEvent || remnant.method != iMethod || remnant.data != iData) return 0;
    remnant.subscriber = iSubscriber;
    remnant.id = iId;
    remnantOf = nullptr;
    return iId;
  }

  // The whole work of the functions of the same names, for every case; apart,
  // so that their quick case keeps no frame of its own.
  [[gnu::noinline]] static VELCallback AddCallback(VELEventSubscriber* iSubscriber,
                                                   VELEventSubscriber* iPublisher,
                                                   const char* iEvent, VELSubscriberMethod iMethod,
                                                   VELSubscriberData iData) {
    if (!iSubscriber || !iPublisher || !iEvent || !iMethod) return 0;
    const char* event = InternName(iEvent);
    const VELCallback id = ++nextCallbackId;
    if (PublisherTable* table = iPublisher->_asPublisher;
        table && table->Revive(iSubscriber, event, iMethod, iData, id) != 0)
      return id;
    if (!iPublisher->_asPublisher) iPublisher->_asPublisher = new PublisherTable{iPublisher, {}};
    if (!iSubscriber->_asSubscriber)
      iSubscriber->_asSubscriber = std::make_unique<SubscriberLinks>();
    PublisherTable& table = *iPublisher->_asPublisher;
    table.Settle();
    const bool alone = !iSubscriber->_asSubscriber->HoldsAny(iPublisher);
    if (!alone)
      for (Registration& other : table.registrations)
        if (other.subscriber == iSubscriber) other.alone = false;
    table.registrations.push_back({iSubscriber, event, iMethod, iData, id, alone});
    iSubscriber->_asSubscriber->Count(iPublisher, 1);
    return id;
  }

  [[gnu::noinline]] static void RemoveCallbacksOn(VELEventSubscriber* iSubscriber,
                                                  VELEventSubscriber* iPublisher,
                                                  const char* iEvent, VELSubscriberData iData) {
    if (!iSubscriber || !iPublisher || !iEvent || !iPublisher->_asPublisher) return;
    const char* event = FindInternedName(iEvent);
    if (!event) return;
    iPublisher->_asPublisher->Remove(
        [&](const Registration& r) {
          return r.subscriber == iSubscriber && r.event == event && r.data == iData;
        },
        true, true);
  }

  [[gnu::noinline]] static void RemoveSubscriberCallbacks(VELEventSubscriber* iSubscriber,
                                                          VELEventSubscriber* iPublisher) {
    if (!iSubscriber || !iPublisher || !iPublisher->_asPublisher) return;
    iPublisher->_asPublisher->Remove(
        [&](const Registration& r) { return r.subscriber == iSubscriber; }, true, true);
  }

  void Compact() {
    if (dispatching > 0 || !hasRemoved) return;
    // A remnant left by the dispatch goes with the other marked ones.
    if (remnantOf) {
      if (remnantOf->_asSubscriber) remnantOf->_asSubscriber->Count(publisher, -1);
      remnantOf = nullptr;
    }
    std::erase_if(registrations, [](const Registration& r) { return r.subscriber == nullptr; });
    hasRemoved = false;
  }

 private:
  void Unlink(const Registration& iRegistration, bool iUpdateLinks) const {
    if (iUpdateLinks && iRegistration.subscriber->_asSubscriber)
      iRegistration.subscriber->_asSubscriber->Count(publisher, -1);
  }
};

}  // namespace vel::detail

using vel::detail::PublisherTable;
using vel::detail::Registration;

VEL_DEFINE_PLATFORM_CLASS(VELNotification, VELBaseUnknown)
VEL_DEFINE_PLATFORM_CLASS(VELEventSubscriber, VELBaseUnknown)

VELEventSubscriber::VELEventSubscriber() = default;

VELEventSubscriber::VELEventSubscriber(const VELEventSubscriber& iOther) : VELBaseUnknown(iOther) {}

// cppcheck-suppress operatorEqVarError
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
  table->Settle();
  ++table->dispatching;
  // Registrations made during the dispatch, new or revived, wait for the next one.
  const std::size_t count = table->registrations.size();
  const VELCallback lastBefore = vel::detail::nextCallbackId;
  for (std::size_t i = 0; i < count; ++i) {
    // The event first: most registrations are for others.
    const Registration& registration = table->registrations[i];
    if (registration.event != event || !registration.subscriber || registration.id > lastBefore)
      continue;
    VELEventSubscriber* subscriber = registration.subscriber;
    const VELSubscriberMethod method = registration.method;
    VELSubscriberData data = registration.data;
    const VELCallback id = registration.id;
    (subscriber->*method)(iEvent, iFrom, iNotification, data, id);
    // Only a callback can take the publisher away.
    if (!table->publisher) break;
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

// Each of the three below tries the case that the command availability makes
// at every request first, a registration removed and made again at once:
// the subscriber's one registration on the publisher, last, made the remnant,
// then revived. That case compares the canonical pointers it finds and calls
// nothing; any other goes on to the whole work (a call in the tail).

VELCallback AddCallback(VELEventSubscriber* iSubscriber, VELEventSubscriber* iPublisher,
                        const char* iEvent, VELSubscriberMethod iMethod, VELSubscriberData iData) {
  if (iPublisher)
    if (PublisherTable* table = iPublisher->_asPublisher;
        table && table->remnantOf && table->remnantOf == iSubscriber) {
      Registration& remnant = table->registrations[table->remnantAt];
      if (remnant.event == iEvent && remnant.method == iMethod && remnant.data == iData) {
        remnant.subscriber = iSubscriber;
        remnant.id = ++vel::detail::nextCallbackId;
        table->remnantOf = nullptr;
        return remnant.id;
      }
    }
  return PublisherTable::AddCallback(iSubscriber, iPublisher, iEvent, iMethod, iData);
}

void RemoveCallbacksOn(VELEventSubscriber* iSubscriber, VELEventSubscriber* iPublisher,
                       const char* iEvent, VELSubscriberData iData) {
  if (iSubscriber && iPublisher)
    if (PublisherTable* table = iPublisher->_asPublisher;
        table && table->RemoveLastAlone(iSubscriber, [&](const Registration& r) {
          return r.event == iEvent && r.data == iData;
        }))
      return;
  PublisherTable::RemoveCallbacksOn(iSubscriber, iPublisher, iEvent, iData);
}

void RemoveSubscriberCallbacks(VELEventSubscriber* iSubscriber, VELEventSubscriber* iPublisher) {
  if (iSubscriber && iPublisher)
    if (PublisherTable* table = iPublisher->_asPublisher;
        table && table->RemoveLastAlone(iSubscriber, [](const Registration&) { return true; }))
      return;
  PublisherTable::RemoveSubscriberCallbacks(iSubscriber, iPublisher);
}
