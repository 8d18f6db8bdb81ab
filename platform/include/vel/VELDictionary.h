// The object model's dictionary: which class offers which interface, and the
// creator that makes the object behind it. Modules fill it at load.
#pragma once

#include "vel/VELBaseUnknown.h"
#include "vel/VELMetaClass.h"
#include "vel/VELTypes.h"

// Creator of an interface object or data extension: the implementation (or the
// extended object) and a second platform object.
using VELCreatorFunction = VELBaseUnknown* (*)(VELBaseUnknown* iImplementation,
                                               VELBaseUnknown* iSecond);

class VEL_EXPORT VELFillDictionary {
 public:
  // iReserved is the empty pointer, iActive 1: an entry that is live from load on.
  VELFillDictionary(VELMetaClass* iImplementationMeta, VELMetaClass* iInterfaceMeta,
                    VELCreatorFunction iCreator, void* iReserved, int iActive);
};
