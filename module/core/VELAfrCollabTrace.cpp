#include "core/VELAfrCollabTrace.h"

#include <cstdint>

void VELAfrCollabTraceLine(const char* iText) {
  if (VELAfrCollabTracing()) VELAfrCollabTrace.TraPutLN(iText);
}

void VELAfrCollabTraceValue(const char* iLabel, int iValue) {
  if (VELAfrCollabTracing()) VELAfrCollabTrace.TraPrint(" %s[%d]\n", iLabel, iValue);
}

void VELAfrCollabTraceText(const char* iLabel, const char* iText) {
  if (!VELAfrCollabTracing()) return;
  VELAfrCollabTrace.TraPut(iLabel);
  VELAfrCollabTrace.TraPutLN(iText);
}

void VELAfrCollabTraceLifetime(const char* iFormat, const char* iClassName, const void* iObject) {
  if (!VELAfrCollabTracing()) return;
  const auto address = VELAfrTraceWithoutPtr()
                           ? 0u
                           : static_cast<unsigned int>(reinterpret_cast<std::uintptr_t>(iObject));
  VELAfrCollabTrace.TraPrint(iFormat, iClassName, address);
}
