// The module's catalogue: the dictionary entries made at load, the creators
// of the interface objects and data extensions, and the module marker. These
// are the only symbols the module exports, with the two data-extension classes.
#include "availability/VELEAppFrmCommandHeadersAvailability.h"
#include "core/VELAfrCollabTie.h"
#include "selection/VELAfrCollabSelection.h"
#include "uiactivation/VELAfrCollabUIActivation.h"
#include "vel/VELDictionary.h"
#include "window/VELAfrCollabFrmWindow.h"
#include "window/VELEFrmWindowId.h"
#include "workbench/VELAfrCollabWorkbench.h"

using VELAfrCollabFrmWindow_CreateExt = VELAfrCollabCreateExt<VELAfrCollabFrmWindow>;
using VELAfrCollabSelection_CreateExt = VELAfrCollabCreateExt<VELAfrCollabSelection>;
using VELAfrCollabUIActivation_CreateExt = VELAfrCollabCreateExt<VELAfrCollabUIActivation>;
using VELAfrCollabWorkbench_CreateExt = VELAfrCollabCreateExt<VELAfrCollabWorkbench>;

extern "C" {

VEL_EXPORT VELBaseUnknown* CreateTIEVELIcoMessengerVELAfrCollabFrmWindow(VELBaseUnknown* iImpl,
                                                                         VELBaseUnknown* iSecond) {
  return TIEVELIcoMessenger<VELAfrCollabFrmWindow>::Create(iImpl, iSecond);
}
VEL_EXPORT VELBaseUnknown* CreateTIEVELICreateInstanceVELAfrCollabFrmWindow_CreateExt(
    VELBaseUnknown* iImpl, VELBaseUnknown* iSecond) {
  return TIEVELICreateInstance<VELAfrCollabFrmWindow_CreateExt>::Create(iImpl, iSecond);
}
VEL_EXPORT VELBaseUnknown* CreateTIEVELIcoMessengerVELAfrCollabSelection(VELBaseUnknown* iImpl,
                                                                         VELBaseUnknown* iSecond) {
  return TIEVELIcoMessenger<VELAfrCollabSelection>::Create(iImpl, iSecond);
}
VEL_EXPORT VELBaseUnknown* CreateTIEVELICreateInstanceVELAfrCollabSelection_CreateExt(
    VELBaseUnknown* iImpl, VELBaseUnknown* iSecond) {
  return TIEVELICreateInstance<VELAfrCollabSelection_CreateExt>::Create(iImpl, iSecond);
}
VEL_EXPORT VELBaseUnknown* CreateTIEVELIcoMessengerVELAfrCollabUIActivation(
    VELBaseUnknown* iImpl, VELBaseUnknown* iSecond) {
  return TIEVELIcoMessenger<VELAfrCollabUIActivation>::Create(iImpl, iSecond);
}
VEL_EXPORT VELBaseUnknown* CreateTIEVELICreateInstanceVELAfrCollabUIActivation_CreateExt(
    VELBaseUnknown* iImpl, VELBaseUnknown* iSecond) {
  return TIEVELICreateInstance<VELAfrCollabUIActivation_CreateExt>::Create(iImpl, iSecond);
}
VEL_EXPORT VELBaseUnknown* CreateTIEVELIcoMessengerVELAfrCollabWorkbench(VELBaseUnknown* iImpl,
                                                                         VELBaseUnknown* iSecond) {
  return TIEVELIcoMessenger<VELAfrCollabWorkbench>::Create(iImpl, iSecond);
}
VEL_EXPORT VELBaseUnknown* CreateTIEVELICreateInstanceVELAfrCollabWorkbench_CreateExt(
    VELBaseUnknown* iImpl, VELBaseUnknown* iSecond) {
  return TIEVELICreateInstance<VELAfrCollabWorkbench_CreateExt>::Create(iImpl, iSecond);
}

VEL_EXPORT VELBaseUnknown*
CreateBOAVELIAfrCommandHeadersAvailabilityVELEAppFrmCommandHeadersAvailability(
    VELBaseUnknown* iExtended, VELBaseUnknown* iSecond) {
  return ToCreateBOA(iExtended, iSecond, VELEAppFrmCommandHeadersAvailability::MetaObject(),
                     IID_VELIAfrCommandHeadersAvailability,
                     &VELEAppFrmCommandHeadersAvailability::CreateItself);
}
VEL_EXPORT VELBaseUnknown* CreateBOAVELIAfrWindowIdVELEFrmWindowId(VELBaseUnknown* iExtended,
                                                                   VELBaseUnknown* iSecond) {
  return ToCreateBOA(iExtended, iSecond, VELEFrmWindowId::MetaObject(), IID_VELIAfrWindowId,
                     &VELEFrmWindowId::CreateItself);
}

VEL_EXPORT int MORVENT_KDZ2_INTERNAL_VELAfrCollab() {
  return 1;
}

}  // extern "C"

namespace {

// In this order, at load. No object is created.
const VELFillDictionary entry1(VELAfrCollabFrmWindow::MetaObject(), VELIcoMessenger::MetaObject(),
                               &CreateTIEVELIcoMessengerVELAfrCollabFrmWindow, nullptr, 1);
const VELFillDictionary entry2(VELAfrCollabFrmWindow_CreateExt::MetaObject(),
                               VELICreateInstance::MetaObject(),
                               &CreateTIEVELICreateInstanceVELAfrCollabFrmWindow_CreateExt, nullptr,
                               1);
const VELFillDictionary entry3(VELAfrCollabSelection::MetaObject(), VELIcoMessenger::MetaObject(),
                               &CreateTIEVELIcoMessengerVELAfrCollabSelection, nullptr, 1);
const VELFillDictionary entry4(VELAfrCollabSelection_CreateExt::MetaObject(),
                               VELICreateInstance::MetaObject(),
                               &CreateTIEVELICreateInstanceVELAfrCollabSelection_CreateExt, nullptr,
                               1);
const VELFillDictionary entry5(VELAfrCollabUIActivation::MetaObject(),
                               VELIcoMessenger::MetaObject(),
                               &CreateTIEVELIcoMessengerVELAfrCollabUIActivation, nullptr, 1);
const VELFillDictionary entry6(VELAfrCollabUIActivation_CreateExt::MetaObject(),
                               VELICreateInstance::MetaObject(),
                               &CreateTIEVELICreateInstanceVELAfrCollabUIActivation_CreateExt,
                               nullptr, 1);
const VELFillDictionary entry7(VELAfrCollabWorkbench::MetaObject(), VELIcoMessenger::MetaObject(),
                               &CreateTIEVELIcoMessengerVELAfrCollabWorkbench, nullptr, 1);
const VELFillDictionary entry8(VELAfrCollabWorkbench_CreateExt::MetaObject(),
                               VELICreateInstance::MetaObject(),
                               &CreateTIEVELICreateInstanceVELAfrCollabWorkbench_CreateExt, nullptr,
                               1);
const VELFillDictionary entry9(
    VELEAppFrmCommandHeadersAvailability::MetaObject(),
    VELIAfrCommandHeadersAvailability::MetaObject(),
    &CreateBOAVELIAfrCommandHeadersAvailabilityVELEAppFrmCommandHeadersAvailability, nullptr, 1);
const VELFillDictionary entry10(VELEFrmWindowId::MetaObject(), VELIAfrWindowId::MetaObject(),
                                &CreateBOAVELIAfrWindowIdVELEFrmWindowId, nullptr, 1);

}  // namespace
