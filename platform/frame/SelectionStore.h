// The members of a selection set in order, with constant-time membership, and
// the changes not published yet.
#pragma once

#include <cstddef>
#include <list>
#include <memory_resource>
#include <unordered_map>
#include <vector>

#include "vel/VELBaseUnknown.h"
#include "vel/VELPathElement.h"

namespace vel::detail {

// Path elements compare by their chain, other objects by identity.
struct MemberKey {
  VELBaseUnknown* object;
  const VELPathElement* path;  // null for an object that is not a path element
  std::size_t hash;

  static MemberKey Of(VELBaseUnknown* iObject);
  friend bool operator==(const MemberKey& iA, const MemberKey& iB) {
    if (iA.path && iB.path) return *iA.path == *iB.path;
    return !iA.path && !iB.path && iA.object == iB.object;
  }
};

struct MemberKeyHash {
  std::size_t operator()(const MemberKey& iKey) const { return iKey.hash; }
};

// Objects in order with their positions; a removed entry leaves a hole until
// the list is compacted.
class OrderedChanges {
 public:
  explicit OrderedChanges(std::pmr::memory_resource* iPool) : _objects(iPool), _index(iPool) {}
  void Add(const MemberKey& iKey);
  // Takes the entry equal to the key out and answers its object, or null.
  VELBaseUnknown* Remove(const MemberKey& iKey);
  bool Contains(const MemberKey& iKey) const { return _index.count(iKey) != 0; }
  bool IsEmpty() const { return _index.empty(); }
  // The objects in order; the holder's references go with them.
  std::vector<VELBaseUnknown*> Take();

 private:
  std::pmr::vector<VELBaseUnknown*> _objects;
  std::pmr::unordered_map<MemberKey, std::size_t, MemberKeyHash> _index;
};

// Every node comes from the set's own pool: a large selection stays close
// together in memory however often it is emptied and filled again.
struct SelectionStore {
  using Members = std::pmr::list<MemberKey>;

  std::pmr::unsynchronized_pool_resource pool;
  Members members{&pool};  // each holds one reference of the set
  std::pmr::unordered_map<MemberKey, Members::iterator, MemberKeyHash> index{&pool};
  Members::iterator cursor = members.end();
  OrderedChanges added{&pool};    // members added since the last publish
  OrderedChanges removed{&pool};  // former members, each with the set's former reference
};

}  // namespace vel::detail
