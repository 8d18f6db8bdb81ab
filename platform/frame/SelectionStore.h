// The members of a selection set in order, with constant-time membership, and
// the changes not published yet.
#pragma once

#include <cstddef>
#include <list>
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
  void Add(const MemberKey& iKey);
  // Takes the entry equal to the key out and answers its object, or null.
  VELBaseUnknown* Remove(const MemberKey& iKey);
  bool Contains(const MemberKey& iKey) const { return _index.count(iKey) != 0; }
  bool IsEmpty() const { return _index.empty(); }
  // The objects in order; the holder's references go with them.
  std::vector<VELBaseUnknown*> Take();

 private:
  std::vector<VELBaseUnknown*> _objects;
  std::unordered_map<MemberKey, std::size_t, MemberKeyHash> _index;
};

struct SelectionStore {
  std::list<VELBaseUnknown*> members;  // each holds one reference of the set
  std::unordered_map<MemberKey, std::list<VELBaseUnknown*>::iterator, MemberKeyHash> index;
  std::list<VELBaseUnknown*>::iterator cursor = members.end();
  OrderedChanges added;    // members added since the last publish
  OrderedChanges removed;  // former members, each with the set's former reference
};

}  // namespace vel::detail
