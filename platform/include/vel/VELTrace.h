// Trace channels and the development stage that decides whether modules trace.
#pragma once

#include <string>

#include "vel/VELTypes.h"

// A named channel. Text is gathered into lines; each complete line goes to the
// channel's sink (standard error unless the host or a test says otherwise).
class VEL_EXPORT VELTraceChannel {
 public:
  explicit VELTraceChannel(const char* iName);
  VELTraceChannel(const VELTraceChannel&) = delete;
  VELTraceChannel& operator=(const VELTraceChannel&) = delete;

  // Writes the text and ends the line.
  void TraPutLN(const char* iText);
  // Writes the text; the line goes on.
  void TraPut(const char* iText);
  // printf-style; every newline in the result ends a line, and so does the
  // end of the result.
  void TraPrint(const char* iFormat, ...) __attribute__((format(printf, 2, 3)));

  const char* Name() const { return _name.c_str(); }

 private:
  void Append(const char* iText, std::size_t iLength);
  void EndLine();

  std::string _name;
  std::string _pending;
};

extern VEL_EXPORT VELTraceChannel VELAfrCollabTrace;

namespace vel::detail {
// The development stage as the frame holds it: asked before every trace line,
// so read in place rather than through a call.
extern VEL_EXPORT int developmentStage;
}  // namespace vel::detail

// Non-zero while the product is in a development stage: modules trace then.
inline int VELDevelopmentStage(int /*iLevel*/) {
  return vel::detail::developmentStage;
}
// True when traces must not show object addresses.
VEL_EXPORT bool VELAfrTraceWithoutPtr();
