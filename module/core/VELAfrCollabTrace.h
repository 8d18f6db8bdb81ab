// Trace lines of the module: every line goes to VELAfrCollabTrace, and only
// while the development stage says so, asked anew before each line.
#pragma once

#include "vel/VELTrace.h"

inline bool VELAfrCollabTracing() {
  return VELDevelopmentStage(0) != 0;
}

// The writing, out of line; each helper below tests the stage where it is
// called, so that a line not traced costs that test and nothing more.
void VELAfrCollabWriteLine(const char* iText);
void VELAfrCollabWriteValue(const char* iLabel, int iValue);
void VELAfrCollabWriteText(const char* iLabel, const char* iText);
void VELAfrCollabWriteLifetime(const char* iFormat, const char* iClassName, const void* iObject);

// One line.
inline void VELAfrCollabTraceLine(const char* iText) {
  if (VELAfrCollabTracing()) VELAfrCollabWriteLine(iText);
}
// " %s[%d]\n" with the label (which carries its own trailing blank) and the value.
inline void VELAfrCollabTraceValue(const char* iLabel, int iValue) {
  if (VELAfrCollabTracing()) VELAfrCollabWriteValue(iLabel, iValue);
}
// The label without a line end, then the text and a line end.
inline void VELAfrCollabTraceText(const char* iLabel, const char* iText) {
  if (VELAfrCollabTracing()) VELAfrCollabWriteText(iLabel, iText);
}
// Creation ("#%s[%.8x]") and destruction ("~%s[%.8x]") of an object.
inline void VELAfrCollabTraceLifetime(const char* iFormat, const char* iClassName,
                                      const void* iObject) {
  if (VELAfrCollabTracing()) VELAfrCollabWriteLifetime(iFormat, iClassName, iObject);
}

// The exit line of an operation when the scope ends, and its entry line now
// when one is given (else the operation has written it already). A way out
// that deliberately has no exit line says so with SkipExit.
class VELAfrCollabTraceScope {
 public:
  explicit VELAfrCollabTraceScope(const char* iExit) : _exit(iExit) {}
  VELAfrCollabTraceScope(const char* iEntry, const char* iExit) : _exit(iExit) {
    VELAfrCollabTraceLine(iEntry);
  }
  VELAfrCollabTraceScope(const VELAfrCollabTraceScope&) = delete;
  VELAfrCollabTraceScope& operator=(const VELAfrCollabTraceScope&) = delete;
  ~VELAfrCollabTraceScope() {
    if (_exit) VELAfrCollabTraceLine(_exit);
  }

  void SkipExit() { _exit = nullptr; }

 private:
  const char* _exit;
};
