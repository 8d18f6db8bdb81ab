// Lists of plain object pointers, counted from 1, as the frame hands them out.
// A list holds no reference on what it points to.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

class VELBaseUnknown;
class VELFrmWindow;
class VELPathElement;

template <class T>
class VELListPtr {
 public:
  int Size() const { return static_cast<int>(_items.size()); }
  // iPosition from 1 to Size(); anything else answers null.
  T* operator[](int iPosition) const {
    return iPosition >= 1 && iPosition <= Size() ? _items[static_cast<std::size_t>(iPosition - 1)]
                                                 : nullptr;
  }
  void Append(T* iItem) { _items.push_back(iItem); }
  void RemoveAll() { _items.clear(); }
  void Reserve(int iCount) { _items.reserve(static_cast<std::size_t>(iCount)); }
  // Position of the item, or 0.
  int Locate(const T* iItem) const {
    for (std::size_t i = 0; i < _items.size(); ++i)
      if (_items[i] == iItem) return static_cast<int>(i + 1);
    return 0;
  }

  auto begin() const { return _items.begin(); }
  auto end() const { return _items.end(); }

 private:
  std::vector<T*> _items;
};

// The same, as a value that copies share until one of them changes: a copy
// handed out is a snapshot, which stays as it was while the list it came
// from changes, and costs no allocation. The copies count their sharing
// without atomic operations: frame objects live on the frame's thread only.
template <class T>
class VELSharedListPtr {
 public:
  VELSharedListPtr() = default;
  VELSharedListPtr(const VELSharedListPtr& iOther) : _shared(iOther._shared) {
    if (_shared) ++_shared->copies;
  }
  VELSharedListPtr(VELSharedListPtr&& iOther) noexcept : _shared(iOther._shared) {
    iOther._shared = nullptr;
  }
  VELSharedListPtr& operator=(VELSharedListPtr iOther) noexcept {
    std::swap(_shared, iOther._shared);
    return *this;
  }
  ~VELSharedListPtr() { Leave(); }

  int Size() const { return _shared ? static_cast<int>(_shared->items.size()) : 0; }
  // iPosition from 1 to Size(); anything else answers null.
  T* operator[](int iPosition) const {
    return iPosition >= 1 && iPosition <= Size()
               ? _shared->items[static_cast<std::size_t>(iPosition - 1)]
               : nullptr;
  }
  void Append(T* iItem) { Own().push_back(iItem); }
  void Remove(const T* iItem) {
    if (Locate(iItem) != 0) std::erase(Own(), iItem);
  }
  // Position of the item, or 0.
  int Locate(const T* iItem) const {
    const auto found = std::find(begin(), end(), iItem);
    return found == end() ? 0 : static_cast<int>(found - begin() + 1);
  }

  T* const* begin() const { return _shared ? _shared->items.data() : nullptr; }
  T* const* end() const { return begin() + Size(); }

 private:
  struct Shared {
    long copies = 1;  // the lists that share these items
    std::vector<T*> items;
  };

  void Leave() {
    if (_shared && --_shared->copies == 0) delete _shared;
    _shared = nullptr;
  }
  // The items to change, no copy's any more.
  std::vector<T*>& Own() {
    if (!_shared) {
      _shared = new Shared();
    } else if (_shared->copies > 1) {
      auto* own = new Shared{1, _shared->items};
      Leave();
      _shared = own;
    }
    return _shared->items;
  }

  Shared* _shared = nullptr;
};

using VELListPtrVELBaseUnknown = VELListPtr<VELBaseUnknown>;
// Windows open and close while their list is walked: a list of them is a
// snapshot.
using VELListPtrVELFrmWindow = VELSharedListPtr<VELFrmWindow>;
using VELListPtrVELPathElement = VELListPtr<VELPathElement>;
