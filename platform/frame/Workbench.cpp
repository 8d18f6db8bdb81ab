#include <new>

#include "objectmodel/PlatformMeta.h"
#include "vel/VELWorkbench.h"
#include "vel/frame/Participant.h"

VEL_DEFINE_PLATFORM_CLASS(VELAfrModelBase, VELBaseUnknown)
VEL_DEFINE_PLATFORM_CLASS(VELAfrAccessChangedNotification, VELNotification)

VELAfrAccessChangedNotification::VELAfrAccessChangedNotification(VELAfrModelBase* iWorkbench,
                                                                 VELAfrModelBase* iWorkshop)
    : _workbench(VELVar<VELAfrModelBase>::Shared(iWorkbench)),
      _workshop(VELVar<VELAfrModelBase>::Shared(iWorkshop)) {}

VELAfrAccessChangedNotification::~VELAfrAccessChangedNotification() = default;

VELFrmContext::VELFrmContext(vel::Participant& iParticipant) : _participant(iParticipant) {}

VELFrmContext* VELFrmContext::GetContext() {
  vel::Participant* participant = vel::Participant::Current();
  return participant ? &participant->Context() : nullptr;
}

namespace {

// The switch is made already; a notification that cannot be made is not
// published, and nothing is thrown into the caller.
void Notify(vel::Participant& iParticipant, const VELString* iWorkbench,
            const VELString* iWorkshop) {
  const VELVar<VELAfrModelBase> workbench(
      iWorkbench ? new (std::nothrow) VELAfrModelBase(*iWorkbench) : nullptr);
  const VELVar<VELAfrModelBase> workshop(iWorkshop ? new (std::nothrow) VELAfrModelBase(*iWorkshop)
                                                   : nullptr);
  const VELVar<VELAfrAccessChangedNotification> notification(
      (!iWorkbench || workbench) && (!iWorkshop || workshop)
          ? new (std::nothrow) VELAfrAccessChangedNotification(workbench.Get(), workshop.Get())
          : nullptr);
  if (!notification) return;
  VELApplicationFrame& frame = iParticipant.Frame();
  frame.GetDispatcher()->DispatchCallbacks(VELAfrAccessChangedNotification::ClassName(), &frame,
                                           notification.Get());
}

}  // namespace

void VELFrmContext::SetWorkbenchName(const VELString& iName) {
  _workbench = iName;
  Notify(_participant, &_workbench, nullptr);
}

void VELFrmContext::SetWorkshopName(const VELString& iName) {
  _workshop = iName;
  _workbench = iName;
  Notify(_participant, &_workbench, &_workshop);
}

bool VELWorkbenchServices::IsAWorkshop(const VELString& iName) {
  vel::Participant* participant = vel::Participant::Current();
  return participant && participant->workshops.count(iName.Str()) != 0;
}
