#include "objectmodel/PlatformMeta.h"
#include "vel/VELCollabServices.h"
#include "vel/VELIBBStreamer.h"
#include "vel/VELInterfaces.h"
#include "vel/frame/Participant.h"

VEL_DEFINE_PLATFORM_INTERFACE(VELIICoReview)
VEL_DEFINE_PLATFORM_INTERFACE(VELIcoMessenger)
VEL_DEFINE_PLATFORM_INTERFACE(VELICreateInstance)
VEL_DEFINE_PLATFORM_INTERFACE(VELIAfrWindowId)
VEL_DEFINE_PLATFORM_INTERFACE(VELIAfrCommandHeadersAvailability)
VEL_DEFINE_PLATFORM_CLASS(VELCollabCoreviewEndNotif, VELNotification)
VEL_DEFINE_PLATFORM_CLASS(VELCollabCoreviewStartPublishNotif, VELNotification)
VEL_DEFINE_PLATFORM_CLASS(VELCollabCoreviewStartListenNotif, VELNotification)

VELIICoReview_var VELCoReviewFactory::GetCurrentCoReview() {
  vel::Participant* participant = vel::Participant::Current();
  VELIICoReview* coReview = participant ? participant->CoReview() : nullptr;
  if (coReview) coReview->AddRef();
  return VELIICoReview_var(coReview);
}

VELEventSubscriber* VELCollabSessionManager::GetApplicationBus() {
  vel::Participant* participant = vel::Participant::Current();
  return participant ? &participant->ApplicationBus() : nullptr;
}

// Out of line, so that the interfaces' tables live in the platform only.
VELIcoMessenger::~VELIcoMessenger() = default;
VELICreateInstance::~VELICreateInstance() = default;
VELIAfrWindowId::~VELIAfrWindowId() = default;
VELIAfrCommandHeadersAvailability::~VELIAfrCommandHeadersAvailability() = default;
VELIBBStreamer::~VELIBBStreamer() = default;
VELICollabUser::~VELICollabUser() = default;
VELIICoReview::~VELIICoReview() = default;
