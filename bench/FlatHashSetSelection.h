// The selection a hand-written sync would keep, the baseline of the selection
// figures: the entities in order, and an absl::flat_hash_set of them for
// membership. Its apply reads a message of identifiers (IdentifierMessage.h),
// resolves them with the streamer's own list read (ListResolution.h) and
// replaces the selection with what they name, each entity's slot loaded some
// entities before it is inserted, as the selection set loads its own.
#pragma once

#include <absl/container/flat_hash_set.h>

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "IdentifierMessage.h"
#include "ListResolution.h"

namespace bench {

class FlatHashSetSelection {
 public:
  // The sender's side: the selection becomes these entities.
  void Select(const std::vector<const vel::Entity*>& iEntities) {
    _order.clear();
    _members.clear();
    _order.reserve(iEntities.size());
    _members.reserve(iEntities.size());
    for (const vel::Entity* entity : iEntities) Insert(entity);
  }
  // The message of the selection, for the receivers to apply.
  std::string Message() const {
    std::vector<std::string> identifiers;
    identifiers.reserve(_order.size());
    for (const vel::Entity* entity : _order) identifiers.push_back(entity->Identifier());
    return IdentifierMessage(identifiers);
  }

  // The receiver's side: the size of the selection, or -1 for a malformed
  // message. Out of line, so that a profile finds it.
  [[gnu::noinline]] long Apply(vel::Participant& iReceiver, std::string_view iMessage) {
    _order.clear();
    _members.clear();
    const IdentifierMessageReader message{iMessage};
    std::size_t at = 0;
    std::uint32_t count = 0;
    if (!message.Count(at, count)) return -1;
    _order.reserve(count);
    _members.reserve(count);
    _ahead = 0;
    const bool read =
        ResolveIdentifiers(iReceiver, message, at, count, _chain,
                           [this](const std::vector<const vel::Entity*>& iChain, bool) {
                             Keep(iChain.back());
                             return true;
                           });
    for (std::size_t i = _ahead > kAhead ? _ahead - kAhead : 0; i < _ahead; ++i)
      Insert(_pending[i % kAhead]);
    return read && at == iMessage.size() ? static_cast<long>(_order.size()) : -1;
  }

 private:
  static constexpr std::size_t kAhead = 8;

  void Keep(const vel::Entity* iEntity) {
    const vel::Entity*& place = _pending[_ahead++ % kAhead];
    if (_ahead > kAhead) Insert(place);
    _members.prefetch(iEntity);
    place = iEntity;
  }
  void Insert(const vel::Entity* iEntity) {
    if (_members.insert(iEntity).second) _order.push_back(iEntity);
  }

  std::vector<const vel::Entity*> _order;
  absl::flat_hash_set<const vel::Entity*> _members;
  std::vector<const vel::Entity*> _chain;
  std::array<const vel::Entity*, kAhead> _pending{};
  std::size_t _ahead = 0;
};

}  // namespace bench
