/*
 * Turns a mode request into an immediate header-availability update and two subscriptions, then
 * repeats the update from the callbacks that those subscriptions deliver. A request records its
 * mode in currentMode and moves a different earlier one to previousMode, and both callbacks work
 * from these two fields. A window change re-applies the current mode alone, while a workbench or
 * workshop change first applies the previous mode with flag 0. Both callbacks take the current
 * mode's flag from whether a co-review exists at that moment.
 */
#include "availability/VELEAppFrmCommandHeadersAvailability.h"

#include <new>

#include "core/VELAfrCollabFrameObjects.h"
#include "core/VELAfrCollabModes.h"
#include "core/VELAfrCollabSwitch.h"
#include "core/VELAfrCollabTrace.h"
#include "vel/VELApplicationFrame.h"
#include "vel/VELCollabServices.h"
#include "vel/VELCommandHeader.h"
#include "vel/VELFrmLayout.h"
#include "vel/VELWorkbench.h"

// The macro expands to a CreateItself that uses new (std::nothrow), hence the include of <new>
// above. The last argument is the name of the class being extended.
VELAfrCollabImplementDataExtension(VELEAppFrmCommandHeadersAvailability,
                                   VELIAfrCommandHeadersAvailability, "VELApplicationFrame")

namespace {
VELAfrCollabSwitch availabilitySwitch("UI_COLLABHeadersAvailability");

void Apply(unsigned int iMode, int iFlag) {
  VELAfrApplyHeaderAvailability(iMode, iFlag, nullptr, VELString());
}

bool CoReviewIsCurrent() {
  return !!VELCoReviewFactory::GetCurrentCoReview();
}

}  // namespace

VELEAppFrmCommandHeadersAvailability::VELEAppFrmCommandHeadersAvailability() = default;

VELEAppFrmCommandHeadersAvailability::~VELEAppFrmCommandHeadersAvailability() = default;

void VELEAppFrmCommandHeadersAvailability::ApplyCommandHeadersAvailability(unsigned int iMode) {
  // Other modes leave the fields and the subscriptions as they were.
  if (iMode != LeaderAvailabilityMode && iMode != ObserverAvailabilityMode) return;
  if (!availabilitySwitch.IsEnabled()) {
    VELAfrCollabTraceLine("VELEAppFrmCommandHeadersAvailability Dravik variable not active");
    return;
  }
  // Repeating a mode must not overwrite previousMode. From 0/0, requests for 128, 128 and 256 give
  // current/previous 128/0, 128/0 and 256/128.
  if (iMode != currentMode) previousMode = currentMode;
  currentMode = iMode;
  Apply(currentMode, 1);
  if (VELApplicationFrame* frame = VELApplicationFrame::GetFrame()) {
    VELEventSubscriber* dispatcher = frame->GetDispatcher();
    // Removed before being added, so that repeated requests do not stack up subscriptions and run
    // the callback several times per event.
    RemoveCallbacksOn(this, dispatcher, VELAfrAccessChangedNotification::ClassName(), nullptr);
    AddCallback(this, dispatcher, VELAfrAccessChangedNotification::ClassName(),
                &VELEAppFrmCommandHeadersAvailability::OnWorkBenchOrShopChanged, nullptr);
  }
  if (VELFrmLayout* layout = VELFrmLayout::GetCurrentLayout()) {
    RemoveCallbacksOn(this, layout, VELFrmWindow::WINDOW_ACTIVATED(), nullptr);
    AddCallback(this, layout, VELFrmWindow::WINDOW_ACTIVATED(),
                &VELEAppFrmCommandHeadersAvailability::OnWindowChanged, nullptr);
  }
}

void VELEAppFrmCommandHeadersAvailability::OnWindowChanged(VELCallbackInfo, void*, VELNotification*,
                                                           VELSubscriberData, VELCallback) {
  Apply(currentMode, CoReviewIsCurrent() ? 1 : 0);
}

void VELEAppFrmCommandHeadersAvailability::OnWorkBenchOrShopChanged(VELCallbackInfo, void*,
                                                                    VELNotification* iNotification,
                                                                    VELSubscriberData,
                                                                    VELCallback) {
  // The kind test has to come before the static_cast below, which checks nothing itself.
  if (!VELAfrCollabIsKindOf(iNotification, VELAfrAccessChangedNotification::MetaObject())) return;
  const auto& change = *static_cast<VELAfrAccessChangedNotification*>(iNotification);
  if (!change.GetWorkbench() && !change.GetWorkshop()) return;
  const bool current = CoReviewIsCurrent();
  // Zero means that no other mode came before, so there is nothing to withdraw. The current mode
  // goes last so that its setting is the final one applied.
  if (previousMode != 0) Apply(previousMode, 0);
  Apply(currentMode, current ? 1 : 0);
}
