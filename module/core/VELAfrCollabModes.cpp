/*
 * Queries the frame afresh on each request and keeps no interface pointer afterwards; without the
 * interface, the request does nothing.
 */
#include "core/VELAfrCollabModes.h"

#include "vel/VELApplicationFrame.h"
#include "vel/VELInterfaces.h"
#include "vel/VELVar.h"

void VELAfrCollabRequestAvailability(unsigned int iMode) {
  if (const auto availability = VELQueryInterface<VELIAfrCommandHeadersAvailability>(
          VELApplicationFrame::GetFrame(), IID_VELIAfrCommandHeadersAvailability))
    availability->ApplyCommandHeadersAvailability(iMode);
}
