/*
 * Gathers trace text in a channel until a line is complete, then hands it to EmitTraceLine. TraPut
 * only adds to the pending text, while TraPutLN and TraPrint end lines, so earlier TraPut text
 * opens the next line they emit.
 */
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "system/Settings.h"
#include "vel/VELTrace.h"

VELTraceChannel VELAfrCollabTrace("VELAfrCollabTrace");

VELTraceChannel::VELTraceChannel(const char* iName) : _name(iName) {}

void VELTraceChannel::TraPutLN(const char* iText) {
  if (iText) Append(iText, std::strlen(iText));
  EndLine();
}

void VELTraceChannel::TraPut(const char* iText) {
  if (iText) Append(iText, std::strlen(iText));
}

void VELTraceChannel::TraPrint(const char* iFormat, ...) {
  if (!iFormat) return;
  char small[256];
  std::va_list args;
  va_start(args, iFormat);
  std::va_list again;
  // The first vsnprintf uses up args, so a second pass needs its own copy. 255 characters and the
  // final null fit in small; 256 do not, and text is then sized to 257 and cut back to 256.
  va_copy(again, args);
  const int needed = std::vsnprintf(small, sizeof small, iFormat, args);
  va_end(args);
  if (needed < 0) {
    va_end(again);
    return;
  }
  std::string text;
  if (static_cast<std::size_t>(needed) < sizeof small) {
    text.assign(small, static_cast<std::size_t>(needed));
  } else {
    text.resize(static_cast<std::size_t>(needed) + 1);
    std::vsnprintf(text.data(), text.size(), iFormat, again);
    text.resize(static_cast<std::size_t>(needed));
  }
  va_end(again);
  // The text "a\n\nb" gives the lines "a", "" and "b"; an empty text gives none.
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    Append(text.data() + start, end - start);
    EndLine();
  }
  // A print is a line of its own even without a final newline.
  if (start < text.size()) {
    Append(text.data() + start, text.size() - start);
    EndLine();
  }
}

void VELTraceChannel::Append(const char* iText, std::size_t iLength) {
  _pending.append(iText, iLength);
}

void VELTraceChannel::EndLine() {
  vel::detail::EmitTraceLine(_name, _pending);
  _pending.clear();
}
