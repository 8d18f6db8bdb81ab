#include "objectmodel/InternedNames.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vel::detail {
namespace {

// The canonical pointers in an open-addressing set (a power of two, at most
// half full), so that the common question, a canonical pointer given back,
// is answered from one or two slots; and the texts, for any other pointer.
class NameTable {
 public:
  const char* Intern(std::string_view iText) {
    if (auto it = _byText.find(iText); it != _byText.end()) return it->second;
    auto& stored = _texts.emplace_back(std::make_unique<char[]>(iText.size() + 1));
    std::memcpy(stored.get(), iText.data(), iText.size());
    stored[iText.size()] = '\0';
    const char* canonical = stored.get();
    _byText.emplace(std::string_view(canonical, iText.size()), canonical);
    if (2 * _byText.size() > _pointers.size()) Grow();
    Place(canonical);
    return canonical;
  }

  const char* Find(const char* iText) const {
    if (!iText) return nullptr;
    const std::size_t mask = _pointers.size() - 1;
    for (std::size_t at = Home(iText) & mask; _pointers[at]; at = (at + 1) & mask)
      if (_pointers[at] == iText) return iText;
    auto it = _byText.find(std::string_view(iText));
    return it == _byText.end() ? nullptr : it->second;
  }

 private:
  static std::size_t Home(const char* iPointer) {
    return static_cast<std::size_t>(
        (reinterpret_cast<std::uintptr_t>(iPointer) * 0x9e3779b97f4a7c15ull) >> 32);
  }
  void Place(const char* iCanonical) {
    const std::size_t mask = _pointers.size() - 1;
    std::size_t at = Home(iCanonical) & mask;
    while (_pointers[at]) at = (at + 1) & mask;
    _pointers[at] = iCanonical;
  }
  void Grow() {
    std::vector<const char*> old(2 * _pointers.size(), nullptr);
    old.swap(_pointers);
    for (const char* canonical : old)
      if (canonical) Place(canonical);
  }

  std::vector<std::unique_ptr<char[]>> _texts;
  std::unordered_map<std::string_view, const char*> _byText;
  std::vector<const char*> _pointers = std::vector<const char*>(64, nullptr);
};

// Kept for the whole process: class names live in meta-classes, which live
// as long, and registrations may be compared while statics go.
NameTable& Names() {
  static auto* table = new NameTable();
  return *table;
}

}  // namespace

const char* InternName(std::string_view iText) {
  return Names().Intern(iText);
}

const char* InternName(const char* iText) {
  if (const char* canonical = Names().Find(iText)) return canonical;
  return Names().Intern(iText);
}

const char* FindInternedName(const char* iText) {
  return Names().Find(iText);
}

}  // namespace vel::detail
