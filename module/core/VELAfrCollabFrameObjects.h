// Small helpers over the frame objects that the messengers test and query.
#pragma once

#include "vel/VELBaseUnknown.h"
#include "vel/VELFrmLayout.h"
#include "vel/VELInterfaces.h"
#include "vel/VELVar.h"

// The object concerned by an event, if it is a frame window.
VELFrmWindow* VELAfrCollabAsFrmWindow(void* iObject);

// True when the object's meta-class is a kind of the given one.
bool VELAfrCollabIsKindOf(const VELBaseUnknown* iObject, const VELMetaClass* iMeta);

// The window's id interface; null when the query fails.
VELVar<VELIAfrWindowId> VELAfrCollabWindowIdOf(VELFrmWindow* iWindow);

// Shows a blocking notice with the application document as parent, then hands
// the dialog to the frame. Nothing happens without a frame or document.
void VELAfrCollabShowNotice(const char* iDialogName, const char* iMessage, const char* iTitle);
