#include <sodium.h>

#include <stdexcept>

#include "vel/service/SecretMemory.h"
#include "vel/service/SessionKeys.h"

namespace vel {
namespace {

// Once per process, from any thread.
bool SodiumReady() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

const unsigned char* Bytes(std::string_view iText) {
  return reinterpret_cast<const unsigned char*>(iText.data());
}

}  // namespace

// libsodium's secret key: the seed, then the public key.
struct SigningKey::Expanded {
  Expanded() : bytes(static_cast<unsigned char*>(AllocateSecret(kBytes))) {}
  Expanded(const Expanded&) = delete;
  Expanded& operator=(const Expanded&) = delete;
  ~Expanded() { FreeSecret(bytes, kBytes); }

  static constexpr std::size_t kBytes = crypto_sign_ed25519_SECRETKEYBYTES;
  unsigned char* bytes;
};

Expected<SigningKey> SigningKey::Generate() {
  Expected<SecretKeyBytes> bytes = SecretKeyBytes::Random();
  if (!bytes) return bytes.GetStatus();
  return FromPrivate(*bytes);
}

Expected<SigningKey> SigningKey::FromPrivate(const SecretKeyBytes& iPrivate) {
  if (!SodiumReady()) return Status::Failed("libsodium cannot start");
  auto expanded = std::make_shared<Expanded>();
  SigningKey pair;
  if (crypto_sign_ed25519_seed_keypair(pair._public.data(), expanded->bytes, iPrivate.data()) != 0)
    return Status::BadInput("not an Ed25519 private key");
  pair._private = iPrivate;
  pair._expanded = std::move(expanded);
  return pair;
}

Signature SigningKey::Sign(std::string_view iData) const {
  Signature signature{};
  if (crypto_sign_ed25519_detached(signature.data(), nullptr, Bytes(iData), iData.size(),
                                   _expanded->bytes) != 0)
    throw std::runtime_error("cannot sign a frame");
  return signature;
}

Expected<VerifyKey> VerifyKey::FromPublic(const KeyBytes& iPublic) {
  if (!SodiumReady() || crypto_core_ed25519_is_valid_point(iPublic.data()) != 1)
    return Status::BadInput("not an Ed25519 public key");
  VerifyKey key;
  key._public = iPublic;
  return key;
}

bool VerifyKey::Verifies(std::string_view iData, std::string_view iSignature) const {
  return iSignature.size() == kSignatureBytes &&
         crypto_sign_ed25519_verify_detached(Bytes(iSignature), Bytes(iData), iData.size(),
                                             _public.data()) == 0;
}

}  // namespace vel
