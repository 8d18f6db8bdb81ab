// Content digests of the files that documents are read from.
#pragma once

#include <string>
#include <string_view>

namespace vel::step {

// SHA-256 of the bytes, in lowercase hexadecimal.
std::string Sha256Hex(std::string_view iBytes);

}  // namespace vel::step
