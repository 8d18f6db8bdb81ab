#include "objectmodel/InternedNames.h"

#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vel/frame/ObjectModel.h"

namespace vel::detail {
namespace {

// Room for the names of a process: its classes and its events. Texts that do
// not fit go to blocks of their own, found through the table of texts.
constexpr std::size_t kStoreSize = std::size_t{16} << 10;
char store[kStoreSize];

class NameTable {
 public:
  const char* Find(std::string_view iText) const {
    auto it = _byText.find(iText);
    return it == _byText.end() ? nullptr : it->second;
  }

  const char* Intern(std::string_view iText) {
    if (const char* canonical = Find(iText)) return canonical;
    char* stored = nullptr;
    const std::size_t used = static_cast<std::size_t>(names.used - store);
    if (iText.size() < kStoreSize - used) {
      stored = store + used;
      names.used = stored + iText.size() + 1;
    } else {
      stored = _elsewhere.emplace_back(std::make_unique<char[]>(iText.size() + 1)).get();
    }
    std::memcpy(stored, iText.data(), iText.size());
    stored[iText.size()] = '\0';
    _byText.emplace(std::string_view(stored, iText.size()), stored);
    return stored;
  }

 private:
  std::unordered_map<std::string_view, const char*> _byText;
  std::vector<std::unique_ptr<char[]>> _elsewhere;
};

// Kept for the whole process: class names live in meta-classes, which live
// as long, and registrations may be compared while statics go.
NameTable& Table() {
  static auto* table = new NameTable();
  return *table;
}

}  // namespace

NameStore names{store, store};

const char* InternName(std::string_view iText) {
  return Table().Intern(iText);
}

const char* InternTerminatedName(const char* iText) {
  return Table().Intern(iText ? iText : "");
}

const char* FindInternedNameByText(const char* iText) {
  return iText ? Table().Find(iText) : nullptr;
}

}  // namespace vel::detail

bool vel::IsCanonicalName(const char* iText) {
  return detail::IsInternedName(iText);
}
