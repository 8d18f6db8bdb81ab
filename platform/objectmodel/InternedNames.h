// Names made canonical: one pointer per distinct text for the life of the
// process. Class names and event names are interned, so that registrations
// and dispatches compare pointers instead of texts.
#pragma once

#include <cstdint>
#include <string_view>

namespace vel::detail {

// Where the canonical texts are kept first: back to back, each ended by its
// terminator, so that a pointer is a canonical one when it points into the
// part in use at the start of a text.
struct NameStore {
  const char* begin;
  const char* used;  // end of the texts stored so far
};
extern NameStore names;

inline bool IsInternedName(const char* iText) {
  const std::uintptr_t offset =
      reinterpret_cast<std::uintptr_t>(iText) - reinterpret_cast<std::uintptr_t>(names.begin);
  return offset < static_cast<std::uintptr_t>(names.used - names.begin) &&
         (offset == 0 || names.begin[offset - 1] == '\0');
}

// The canonical pointer of the text, made on its first request.
const char* InternName(std::string_view iText);
const char* InternTerminatedName(const char* iText);
// The canonical pointer of the text, or null when it was never interned.
const char* FindInternedNameByText(const char* iText);

// A canonical pointer answers itself without its text being read.
inline const char* InternName(const char* iText) {
  return IsInternedName(iText) ? iText : InternTerminatedName(iText);
}
inline const char* FindInternedName(const char* iText) {
  return IsInternedName(iText) ? iText : FindInternedNameByText(iText);
}

}  // namespace vel::detail
