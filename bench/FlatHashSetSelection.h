// The selection a minimal hand-written sync would keep, the baseline of the
// selection figures: the entities in order, and an absl::flat_hash_set of
// them for membership. Its apply decodes a message of identifiers
// (Resolver.h) and replaces the selection with what it names.
#pragma once

#include <absl/container/flat_hash_set.h>

#include <string_view>
#include <vector>

#include "Resolver.h"

namespace bench {

class FlatHashSetSelection {
 public:
  // The size of the selection, or -1 for a malformed message.
  long Apply(vel::Participant& iReceiver, std::string_view iMessage) {
    _order.clear();
    _members.clear();
    Resolver resolver(iReceiver);
    const bool read = ReadIdentifierMessage(
        iMessage,
        [this](std::uint32_t iCount) {
          _order.reserve(iCount);
          _members.reserve(iCount);
        },
        [&](std::string_view iIdentifier) {
          const vel::Entity* entity = resolver.Resolve(iIdentifier);
          if (entity && _members.insert(entity).second) _order.push_back(entity);
        });
    return read ? static_cast<long>(_order.size()) : -1;
  }

 private:
  std::vector<const vel::Entity*> _order;
  absl::flat_hash_set<const vel::Entity*> _members;
};

}  // namespace bench
