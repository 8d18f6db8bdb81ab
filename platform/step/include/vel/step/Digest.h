// Content digests of the files that documents are read from.
#pragma once

#include <string>
#include <string_view>

#include "vel/frame/Status.h"

namespace vel::step {

// SHA-256 of the bytes, in lowercase hexadecimal.
Expected<std::string> Sha256Hex(std::string_view iBytes);

}  // namespace vel::step
