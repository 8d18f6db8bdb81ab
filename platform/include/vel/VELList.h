// Lists of plain object pointers, counted from 1, as the frame hands them out.
// A list holds no reference on what it points to.
#pragma once

#include <cstddef>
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

using VELListPtrVELBaseUnknown = VELListPtr<VELBaseUnknown>;
using VELListPtrVELFrmWindow = VELListPtr<VELFrmWindow>;
using VELListPtrVELPathElement = VELListPtr<VELPathElement>;
