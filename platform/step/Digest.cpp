#include "vel/step/Digest.h"

#include <openssl/evp.h>

#include <array>

namespace vel::step {

Expected<std::string> Sha256Hex(std::string_view iBytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_Digest(iBytes.data(), iBytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1)
    return Status::Failed("SHA-256 is not available");
  constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(std::size_t{2} * length);
  for (unsigned int i = 0; i < length; ++i) {
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 0xF];
  }
  return text;
}

}  // namespace vel::step
