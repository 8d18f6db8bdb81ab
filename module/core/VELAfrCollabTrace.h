// Trace lines of the module: every line goes to VELAfrCollabTrace, and only
// while the development stage says so, asked anew before each line.
#pragma once

#include "vel/VELTrace.h"

inline bool VELAfrCollabTracing() {
  return VELDevelopmentStage(0) != 0;
}

// One line.
void VELAfrCollabTraceLine(const char* iText);
// " %s[%d]\n" with the label (which carries its own trailing blank) and the value.
void VELAfrCollabTraceValue(const char* iLabel, int iValue);
// The label without a line end, then the text and a line end.
void VELAfrCollabTraceText(const char* iLabel, const char* iText);
// Creation ("#%s[%.8x]") and destruction ("~%s[%.8x]") of an object.
void VELAfrCollabTraceLifetime(const char* iFormat, const char* iClassName, const void* iObject);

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
