#include "objectmodel/Extensions.h"

#include <cstdint>
#include <memory>

namespace vel::detail {
namespace {

// Open addressing on the object's address, at most half full; a removal
// shifts back the entries after it. Touched on the frame's thread only, like
// the objects themselves.
class ExtensionTable {
 public:
  Extensions* Find(const VELBaseUnknown* iObject) const {
    if (_entries.empty()) return nullptr;
    for (std::size_t at = Home(iObject);; at = Next(at)) {
      const Entry& entry = _entries[at];
      if (entry.object == iObject) return entry.extensions.get();
      if (!entry.object) return nullptr;
    }
  }

  Extensions& Make(const VELBaseUnknown* iObject) {
    if (Extensions* found = Find(iObject)) return *found;
    auto made = std::make_unique<Extensions>();
    if (2 * (_count + 1) > _entries.size()) Grow();
    std::size_t at = Home(iObject);
    while (_entries[at].object) at = Next(at);
    _entries[at] = {iObject, std::move(made)};
    ++_count;
    return *_entries[at].extensions;
  }

  Extensions Take(const VELBaseUnknown* iObject) {
    if (_entries.empty()) return {};
    std::size_t hole = Home(iObject);
    while (_entries[hole].object != iObject) {
      if (!_entries[hole].object) return {};
      hole = Next(hole);
    }
    Extensions taken = std::move(*_entries[hole].extensions);
    --_count;
    // An entry after the hole moves into it unless its home lies after the hole.
    for (std::size_t at = Next(hole); _entries[at].object; at = Next(at)) {
      const std::size_t home = Home(_entries[at].object);
      if (((at - home) & Mask()) >= ((at - hole) & Mask())) {
        _entries[hole] = std::move(_entries[at]);
        hole = at;
      }
    }
    _entries[hole] = {};
    return taken;
  }

 private:
  struct Entry {
    const VELBaseUnknown* object = nullptr;
    std::unique_ptr<Extensions> extensions;
  };

  std::size_t Mask() const { return _entries.size() - 1; }
  std::size_t Next(std::size_t iAt) const { return (iAt + 1) & Mask(); }
  std::size_t Home(const VELBaseUnknown* iObject) const {
    auto key = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(iObject));
    key ^= key >> 33;
    key *= 0xff51afd7ed558ccdull;
    key ^= key >> 33;
    return static_cast<std::size_t>(key) & Mask();
  }
  void Grow() {
    std::vector<Entry> entries(_entries.empty() ? 16 : 2 * _entries.size());
    entries.swap(_entries);
    for (Entry& entry : entries) {
      if (!entry.object) continue;
      std::size_t at = Home(entry.object);
      while (_entries[at].object) at = Next(at);
      _entries[at] = std::move(entry);
    }
  }

  std::vector<Entry> _entries;  // empty, or a power of two
  std::size_t _count = 0;
};

// Kept for the whole process: objects may go while statics do.
ExtensionTable& Table() {
  static auto* table = new ExtensionTable();
  return *table;
}

}  // namespace

Extensions* FindExtensions(const VELBaseUnknown* iObject) {
  return Table().Find(iObject);
}

Extensions& MakeExtensions(const VELBaseUnknown* iObject) {
  return Table().Make(iObject);
}

Extensions TakeExtensions(const VELBaseUnknown* iObject) {
  return Table().Take(iObject);
}

}  // namespace vel::detail
