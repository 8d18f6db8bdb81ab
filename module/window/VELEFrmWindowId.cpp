/*
 * Keeps one integer id per extension object, reading -1 until SetWindowId stores another value,
 * which it does unchecked.
 */
#include "window/VELEFrmWindowId.h"

#include <new>

VELAfrCollabImplementDataExtension(VELEFrmWindowId, VELIAfrWindowId, "VELFrmWindow")

VELEFrmWindowId::VELEFrmWindowId() = default;

VELEFrmWindowId::~VELEFrmWindowId() = default;

void VELEFrmWindowId::SetWindowId(int iWindowId) {
  _WindowId = iWindowId;
}

int VELEFrmWindowId::GetWindowId() {
  return _WindowId;
}
