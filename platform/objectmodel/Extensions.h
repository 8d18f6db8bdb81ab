// The data extensions of the objects that have some, kept apart from the
// objects: most objects never have one (a selection of a million path
// elements none), and a pointer in each would cost such a selection 8 MB.
#pragma once

#include <utility>
#include <vector>

#include "vel/VELBaseUnknown.h"
#include "vel/VELGUID.h"
#include "vel/VELVar.h"

namespace vel::detail {

// In the order they were attached.
using Extensions = std::vector<std::pair<IID, VELVar<VELBaseUnknown>>>;

// The object's extensions, or null when it has none.
Extensions* FindExtensions(const VELBaseUnknown* iObject);
// The same, made empty for an object that has none (may throw std::bad_alloc).
Extensions& MakeExtensions(const VELBaseUnknown* iObject);
// Takes the object's extensions out, for the object to release.
Extensions TakeExtensions(const VELBaseUnknown* iObject);

}  // namespace vel::detail
