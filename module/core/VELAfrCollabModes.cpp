#include "core/VELAfrCollabModes.h"

#include "vel/VELApplicationFrame.h"
#include "vel/VELInterfaces.h"

void VELAfrCollabRequestAvailability(unsigned int iMode) {
  VELApplicationFrame* frame = VELApplicationFrame::GetFrame();
  if (!frame) return;
  void* answer = nullptr;
  if (FAILED(frame->QueryInterface(IID_VELIAfrCommandHeadersAvailability, &answer)) || !answer)
    return;
  auto* availability = static_cast<VELIAfrCommandHeadersAvailability*>(answer);
  availability->ApplyCommandHeadersAvailability(iMode);
  availability->Release();
}
