/*
 * Writes to VELAfrCollabTrace without testing the development stage, which the inline helpers in
 * the header do before they call in here.
 */
#include "core/VELAfrCollabTrace.h"

#include <cstdint>

void VELAfrCollabWriteLine(const char* iText) {
  VELAfrCollabTrace.TraPutLN(iText);
}

void VELAfrCollabWriteValue(const char* iLabel, int iValue) {
  VELAfrCollabTrace.TraPrint(" %s[%d]\n", iLabel, iValue);
}

void VELAfrCollabWriteText(const char* iLabel, const char* iText) {
  VELAfrCollabTrace.TraPut(iLabel);
  VELAfrCollabTrace.TraPutLN(iText);
}

void VELAfrCollabWriteLifetime(const char* iFormat, const char* iClassName, const void* iObject) {
  // The cast keeps the low 32 bits to suit the %.8x of the formats: 0x7f1234567890 prints as
  // 34567890, and with pointers switched off the field prints as 00000000.
  const auto address = VELAfrTraceWithoutPtr()
                           ? 0u
                           : static_cast<unsigned int>(reinterpret_cast<std::uintptr_t>(iObject));
  VELAfrCollabTrace.TraPrint(iFormat, iClassName, address);
}
