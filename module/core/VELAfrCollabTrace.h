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
