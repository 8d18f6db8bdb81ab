// The dictionary's storage, shared by the object model's sources.
#pragma once

#include <vector>

#include "vel/frame/ObjectModel.h"

namespace vel::detail {

std::vector<DictionaryEntry>& MutableDictionary();

}  // namespace vel::detail
