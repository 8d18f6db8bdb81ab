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

// These macros define functions and list initializers: their arguments are
// names to paste, which no parentheses could hold.
// NOLINTBEGIN(bugprone-macro-parentheses)

// The two creators of a messenger component: the VELIcoMessenger interface
// object of the messenger, and the VELICreateInstance one of its factory
// extension.
#define VELAfrCollabMessengerCreators(Messenger)                                            \
  VEL_EXPORT VELBaseUnknown* CreateTIEVELIcoMessenger##Messenger(VELBaseUnknown* iImpl,     \
                                                                 VELBaseUnknown* iSecond) { \
    return TIEVELIcoMessenger<Messenger>::Create(iImpl, iSecond);                           \
  }                                                                                         \
  VEL_EXPORT VELBaseUnknown* CreateTIEVELICreateInstance##Messenger##_CreateExt(            \
      VELBaseUnknown* iImpl, VELBaseUnknown* iSecond) {                                     \
    return TIEVELICreateInstance<VELAfrCollabCreateExt<Messenger>>::Create(iImpl, iSecond); \
  }

// The creator of a data extension, through the object model's BOA service.
#define VELAfrCollabDataExtensionCreator(Interface, Extension)                          \
  VEL_EXPORT VELBaseUnknown* CreateBOA##Interface##Extension(VELBaseUnknown* iExtended, \
                                                             VELBaseUnknown* iSecond) { \
    return ToCreateBOA(iExtended, iSecond, Extension::MetaObject(), IID_##Interface,    \
                       &Extension::CreateItself);                                       \
  }

// NOLINTEND(bugprone-macro-parentheses)

extern "C" {

VELAfrCollabMessengerCreators(VELAfrCollabFrmWindow)
VELAfrCollabMessengerCreators(VELAfrCollabSelection)
VELAfrCollabMessengerCreators(VELAfrCollabUIActivation)
VELAfrCollabMessengerCreators(VELAfrCollabWorkbench)
VELAfrCollabDataExtensionCreator(VELIAfrCommandHeadersAvailability,
                                 VELEAppFrmCommandHeadersAvailability)
VELAfrCollabDataExtensionCreator(VELIAfrWindowId, VELEFrmWindowId)

VEL_EXPORT int MORVENT_KDZ2_INTERNAL_VELAfrCollab() {
  return 1;
}

}  // extern "C"

namespace {

// The two entries of a messenger component: the messenger behind
// VELIcoMessenger, its factory extension behind VELICreateInstance.
#define VELAfrCollabMessengerEntries(Messenger)                                                  \
  {Messenger::MetaObject(), VELIcoMessenger::MetaObject(), &CreateTIEVELIcoMessenger##Messenger, \
   nullptr, 1},                                                                                  \
  {                                                                                              \
    VELAfrCollabCreateExt<Messenger>::MetaObject(), VELICreateInstance::MetaObject(),            \
        &CreateTIEVELICreateInstance##Messenger##_CreateExt, nullptr, 1                          \
  }

// Made in this order at load; no object is created.
const VELFillDictionary entries[] = {
    VELAfrCollabMessengerEntries(VELAfrCollabFrmWindow),
    VELAfrCollabMessengerEntries(VELAfrCollabSelection),
    VELAfrCollabMessengerEntries(VELAfrCollabUIActivation),
    VELAfrCollabMessengerEntries(VELAfrCollabWorkbench),
    {VELEAppFrmCommandHeadersAvailability::MetaObject(),
     VELIAfrCommandHeadersAvailability::MetaObject(),
     &CreateBOAVELIAfrCommandHeadersAvailabilityVELEAppFrmCommandHeadersAvailability, nullptr, 1},
    {VELEFrmWindowId::MetaObject(), VELIAfrWindowId::MetaObject(),
     &CreateBOAVELIAfrWindowIdVELEFrmWindowId, nullptr, 1},
};

}  // namespace
