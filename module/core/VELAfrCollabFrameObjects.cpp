/*
 * Guards the step from an untyped or general object to a specific frame type: the meta-class is
 * tested first, and the cast follows only on success. The notice helper likewise gives up quietly
 * as soon as one of the objects it depends on is absent.
 */
#include "core/VELAfrCollabFrameObjects.h"

#include <new>

#include "vel/VELApplicationFrame.h"
#include "vel/VELDlgNotify.h"

// A null object or a missing meta-class counts as no match, so callers need no null test of their
// own before casting.
bool VELAfrCollabIsKindOf(const VELBaseUnknown* iObject, const VELMetaClass* iMeta) {
  if (!iObject) return false;
  const VELMetaClass* meta = iObject->GetMetaObject();
  return meta && meta->IsAKindOf(iMeta);
}

VELFrmWindow* VELAfrCollabAsFrmWindow(void* iObject) {
  // The pointer must really be null or a VELBaseUnknown, because the kind test already calls a
  // virtual method through it.
  auto* object = static_cast<VELBaseUnknown*>(iObject);
  return VELAfrCollabIsKindOf(object, VELFrmWindow::MetaObject())
             ? static_cast<VELFrmWindow*>(object)
             : nullptr;
}

VELVar<VELIAfrWindowId> VELAfrCollabWindowIdOf(VELFrmWindow* iWindow) {
  return VELQueryInterface<VELIAfrWindowId>(iWindow, IID_VELIAfrWindowId);
}

void VELAfrCollabShowNotice(const char* iDialogName, const char* iMessage, const char* iTitle) {
  VELApplicationFrame* frame = VELApplicationFrame::GetFrame();
  if (!frame) return;
  VELApplicationDocument* parent = frame->GetApplicationDocument();
  if (!parent) return;
  auto* dialog = new (std::nothrow) VELDlgNotify(parent, iDialogName, 0x4004000);
  if (!dialog) return;
  dialog->DisplayBlocked(iMessage, iTitle);
  // The dialog is heap-allocated and never deleted here; this request, made after the display, is
  // what disposes of it.
  dialog->RequestDelayedDestruction();
}
