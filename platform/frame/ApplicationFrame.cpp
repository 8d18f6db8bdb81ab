#include "objectmodel/PlatformMeta.h"
#include "system/FaultState.h"
#include "vel/VELApplicationFrame.h"
#include "vel/frame/Participant.h"

VEL_DEFINE_PLATFORM_CLASS(VELApplicationDocument, VELBaseUnknown)
VEL_DEFINE_PLATFORM_CLASS(VELApplicationFrame, VELEventSubscriber)

VELApplicationFrame::VELApplicationFrame(vel::Participant& iParticipant)
    : _participant(iParticipant), _document(new VELApplicationDocument()) {}

VELApplicationFrame::~VELApplicationFrame() = default;

HRESULT VELApplicationFrame::QueryInterface(const IID& iIID, void** oPPV) {
  return QueryHolding(IID_VELIAfrCommandHeadersAvailability, _availability, iIID, oPPV);
}

VELApplicationFrame* VELApplicationFrame::GetFrame() {
  vel::Participant* participant = vel::Participant::Current();
  return participant && !vel::detail::FrameWithheld() ? &participant->Frame() : nullptr;
}
