// Names made canonical: one pointer per distinct text for the life of the
// process. Class names and event names are interned, so that registrations
// and dispatches compare pointers instead of texts.
#pragma once

#include <string_view>

namespace vel::detail {

// The canonical pointer of the text, made on its first request.
const char* InternName(std::string_view iText);
// The same for a terminated text; a canonical pointer answers itself.
const char* InternName(const char* iText);
// The canonical pointer of the text, or null when it was never interned; a
// canonical pointer answers itself without its text being read.
const char* FindInternedName(const char* iText);

}  // namespace vel::detail
