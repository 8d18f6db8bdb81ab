#include "LifetimeFrame.h"

#include <set>

#include "vel/VELAfrFrameLayoutServices.h"
#include "vel/VELApplicationFrame.h"
#include "vel/VELCollabServices.h"
#include "vel/VELPathElement.h"
#include "vel/VELWorkbench.h"

namespace vel::testing {

namespace {

template <class Notification>
void Publish(VELEventSubscriber& iBus) {
  auto* notification = new Notification();
  iBus.DispatchCallbacks(Notification::ClassName(), nullptr, notification);
  notification->Release();
}

}  // namespace

LifetimeFrame::LifetimeFrame() {
  SetProjectActivationLevel(2);
  bracket = Open("Bracket");
  gearbox = Open("Gearbox");
  trace.Clear();
}

void LifetimeFrame::Select(const std::string& iIdentifier) {
  VELPathElement* path = NewPath(iIdentifier);
  CurrentSet()->AddElement(path, 1);
  path->Release();
}

void LifetimeFrame::RaiseEveryEvent() {
  Layout().SetCurrentWindow(bracket);
  Select("Bracket/Body/Pad");
  VELPathElement* pad = NewPath("Bracket/Body/Pad");
  Editor()->SetUIActiveObject(*pad);
  pad->Release();
  Layout().SetCurrentWindow(gearbox);
  Select("Gearbox/Shaft");
  // A second window on the document, closed again: created, activated,
  // deleted, and back to the window before.
  VELFrmWindow* again = Open("Gearbox");
  Layout().CloseWindow(again);
  // The editor closes with its only window, then comes back.
  Layout().CloseWindow(gearbox);
  gearbox = Open("Gearbox");
  participant->Context().SetWorkbenchName("PartDesign");
  participant->Context().SetWorkshopName("Assembly");
  Publish<VELCollabCoreviewStartPublishNotif>(participant->ApplicationBus());
  Publish<VELCollabCoreviewStartListenNotif>(participant->ApplicationBus());
  Publish<VELCollabCoreviewEndNotif>(participant->ApplicationBus());
  participant->CollectGarbage();
}

int LifetimeFrame::Registrations() {
  int count = Layout().CountCallbacks() + Layout().GetCallbackManager()->CountCallbacks() +
              participant->Frame().GetDispatcher()->CountCallbacks() +
              participant->LayoutServices().CountCallbacks() +
              participant->ApplicationBus().CountCallbacks();
  std::set<VELCSO*> sets;
  for (VELFrmWindow* window : Layout().GetWindowList(0, 0))
    sets.insert(window->GetEditor().GetCSO());
  for (VELCSO* set : sets) count += set->CountCallbacks();
  return count;
}

}  // namespace vel::testing
