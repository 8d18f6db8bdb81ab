#include "vel/service/SessionKeys.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace vel {
namespace {

// A key as text: 43 characters of base64url.
constexpr std::size_t kKeyTextBytes = 43;

template <class T, void (*Free)(T*)>
struct Freer {
  void operator()(T* iObject) const { Free(iObject); }
};
using KeyPointer = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using KeyContext = std::unique_ptr<EVP_PKEY_CTX, Freer<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using MacContext = std::unique_ptr<EVP_MAC_CTX, Freer<EVP_MAC_CTX, EVP_MAC_CTX_free>>;
using KdfContext = std::unique_ptr<EVP_KDF_CTX, Freer<EVP_KDF_CTX, EVP_KDF_CTX_free>>;

// Fetched once: a fetch per frame would cost more than the MAC itself.
EVP_MAC* HmacAlgorithm() {
  static EVP_MAC* const algorithm = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  return algorithm;
}

EVP_KDF* HkdfAlgorithm() {
  static EVP_KDF* const algorithm = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
  return algorithm;
}

// The HMAC-SHA256 of iData under iKey into oMac. One context per thread with
// its digest set: setting the digest by name fetches it again, which costs
// more than the MAC of a frame. A context keeps a copy of its key, and pads
// made of it, in plain memory: it is keyed with zeros again once it is done,
// so that no key stays where a core dump holds it (one key setup more, 0.15
// µs a frame on the machine this was written on).
void HmacInto(const std::uint8_t* iKey, std::size_t iKeyBytes, std::string_view iData,
              std::uint8_t* oMac) {
  static constexpr std::uint8_t kNoKey[kKeyBytes] = {};
  thread_local const MacContext context = [] {
    MacContext made(EVP_MAC_CTX_new(HmacAlgorithm()));
    char digest[] = "SHA256";
    const OSSL_PARAM parameters[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_end()};
    if (made && EVP_MAC_CTX_set_params(made.get(), parameters) != 1) made.reset();
    return made;
  }();
  std::size_t length = 0;
  if (!context || EVP_MAC_init(context.get(), iKey, iKeyBytes, nullptr) != 1 ||
      EVP_MAC_update(context.get(), reinterpret_cast<const unsigned char*>(iData.data()),
                     iData.size()) != 1 ||
      EVP_MAC_final(context.get(), oMac, &length, kMacBytes) != 1 || length != kMacBytes ||
      EVP_MAC_init(context.get(), kNoKey, sizeof kNoKey, nullptr) != 1)
    throw std::runtime_error("cannot authenticate a frame");
}

std::string_view AsText(const SecretKeyBytes& iBytes) {
  return {reinterpret_cast<const char*>(iBytes.data()), iBytes.size()};
}

// HKDF-SHA256 (RFC 5869) of iKey, salted (or not: zeros), over iInfo. Its
// extract is done as the HMAC that it is, the salt the MAC's key: OpenSSL's
// KDF copies a salt into memory that it lets go unwiped, and the salt here
// may be the session's secret.
SecretKeyBytes Hkdf(const SecretKeyBytes& iKey, const SecretKeyBytes& iSalt,
                    std::string_view iInfo) {
  const std::optional<SecretKeyBytes> extracted = SecretKeyBytes::Made([&](std::uint8_t* oKey) {
    HmacInto(iSalt.data(), iSalt.size(), AsText(iKey), oKey);
    return true;
  });
  std::optional<SecretKeyBytes> derived = SecretKeyBytes::Made([&](std::uint8_t* oKey) {
    KdfContext context(EVP_KDF_CTX_new(HkdfAlgorithm()));
    char digest[] = "SHA256";
    char mode[] = "EXPAND_ONLY";
    const OSSL_PARAM parameters[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_MODE, mode, 0),
        OSSL_PARAM_construct_octet_string(
            OSSL_KDF_PARAM_KEY, const_cast<std::uint8_t*>(extracted->data()), extracted->size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(iInfo.data()),
                                          iInfo.size()),
        OSSL_PARAM_construct_end()};
    return context && EVP_KDF_derive(context.get(), oKey, kKeyBytes, parameters) == 1;
  });
  if (!derived) throw std::runtime_error("cannot derive a session key");
  return *derived;
}

// Key bytes as unpadded base64url into oText (43 characters), the buffers
// of the way wiped.
void EncodeKey(const std::uint8_t* iBytes, char* oText) {
  // 32 bytes are 43 characters and one '=' of padding in base64.
  unsigned char text[48] = {};
  EVP_EncodeBlock(text, iBytes, static_cast<int>(kKeyBytes));
  for (std::size_t i = 0; i < kKeyTextBytes; ++i) {
    const char c = static_cast<char>(text[i]);
    oText[i] = c == '+' ? '-' : c == '/' ? '_' : c;
  }
  OPENSSL_cleanse(text, sizeof text);
}

// The key that iText writes, into oBytes; false for a text that is not one.
// The buffers of the way are wiped.
bool DecodeKey(std::string_view iText, std::uint8_t* oBytes) {
  if (iText.size() != kKeyTextBytes) return false;
  unsigned char base64[kKeyTextBytes + 1] = {};
  bool plain = true;
  for (std::size_t i = 0; i < kKeyTextBytes; ++i) {
    const char c = iText[i];
    plain = plain && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_');
    base64[i] = static_cast<unsigned char>(c == '-' ? '+' : c == '_' ? '/' : c);
  }
  base64[kKeyTextBytes] = '=';
  unsigned char decoded[kKeyBytes + 1] = {};
  char again[kKeyTextBytes] = {};
  // The padding decodes as a zero byte of its own; the last character
  // carries two bits of padding, which are zero in the one text of a key.
  bool good = plain && EVP_DecodeBlock(decoded, base64, static_cast<int>(sizeof base64)) ==
                           static_cast<int>(kKeyBytes + 1);
  if (good) {
    EncodeKey(decoded, again);
    good = CRYPTO_memcmp(again, iText.data(), kKeyTextBytes) == 0;
  }
  if (good) std::copy(decoded, decoded + kKeyBytes, oBytes);
  OPENSSL_cleanse(base64, sizeof base64);
  OPENSSL_cleanse(decoded, sizeof decoded);
  OPENSSL_cleanse(again, sizeof again);
  return good;
}

const Status kNotAKey = Status::BadInput("not a key: 43 letters, digits, '-' and '_'");

std::string Info(std::string_view iPurpose, std::string_view iSession) {
  std::string info = "velcollab v2 ";
  info.append(iPurpose).append(" ").append(iSession);
  return info;
}

}  // namespace

SecretKeyBytes::SecretKeyBytes(const KeyBytes& iBytes) : SecretKeyBytes(Allocated()) {
  std::copy(iBytes.begin(), iBytes.end(), _bytes.get());
}

SecretKeyBytes SecretKeyBytes::Allocated() {
  SecretKeyBytes made;
  made._bytes =
      std::shared_ptr<std::uint8_t>(static_cast<std::uint8_t*>(AllocateSecret(kKeyBytes)),
                                    [](std::uint8_t* iBytes) { FreeSecret(iBytes, kKeyBytes); });
  return made;
}

Expected<SecretKeyBytes> SecretKeyBytes::Random() {
  std::optional<SecretKeyBytes> made = Made(
      [](std::uint8_t* oBytes) { return RAND_bytes(oBytes, static_cast<int>(kKeyBytes)) == 1; });
  if (!made) return Status::Failed("the system gives no random bytes for a session key");
  return *made;
}

Expected<SessionSecret> SessionSecret::Generate() {
  Expected<SecretKeyBytes> bytes = SecretKeyBytes::Random();
  if (!bytes) return bytes.GetStatus();
  return SessionSecret{*bytes};
}

const std::uint8_t* SecretKeyBytes::data() const {
  static constexpr std::uint8_t kZeros[kKeyBytes] = {};
  return _bytes ? _bytes.get() : kZeros;
}

bool operator==(const SecretKeyBytes& iA, const SecretKeyBytes& iB) {
  return CRYPTO_memcmp(iA.data(), iB.data(), kKeyBytes) == 0;
}

Mac ComputeMac(const FrameKey& iKey, std::string_view iData) {
  Mac mac{};
  HmacInto(iKey.bytes.data(), iKey.bytes.size(), iData, mac.data());
  return mac;
}

bool MacMatches(const FrameKey& iKey, std::string_view iData, std::string_view iMac) {
  if (iMac.size() != kMacBytes) return false;
  const Mac expected = ComputeMac(iKey, iData);
  return CRYPTO_memcmp(expected.data(), iMac.data(), kMacBytes) == 0;
}

SecretKeyBytes SessionPurposeKey(const SessionSecret& iSecret, std::string_view iPurpose,
                                 std::string_view iSession) {
  return Hkdf(iSecret.bytes, SecretKeyBytes(), Info(iPurpose, iSession));
}

FrameKey HelloKey(const SessionSecret& iSecret, std::string_view iSession) {
  return {Hkdf(iSecret.bytes, SecretKeyBytes(), Info("hellos", iSession))};
}

Expected<AgreementKey> AgreementKey::Generate() {
  Expected<SecretKeyBytes> bytes = SecretKeyBytes::Random();
  if (!bytes) return bytes.GetStatus();
  return FromPrivate(*bytes);
}

Expected<AgreementKey> AgreementKey::FromPrivate(const SecretKeyBytes& iPrivate) {
  const KeyPointer key(
      EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, iPrivate.data(), iPrivate.size()));
  AgreementKey pair;
  std::size_t length = pair._public.size();
  if (!key || EVP_PKEY_get_raw_public_key(key.get(), pair._public.data(), &length) != 1 ||
      length != pair._public.size())
    return Status::BadInput("not an X25519 private key");
  pair._private = iPrivate;
  return pair;
}

Expected<FrameKey> PairwiseKey(const SessionSecret& iSecret, std::string_view iSession,
                               const AgreementKey& iMine, const KeyBytes& iTheirs, bool iLeader) {
  const KeyPointer mine(
      EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, iMine.Private().data(), kKeyBytes));
  const KeyPointer theirs(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, iTheirs.data(), iTheirs.size()));
  if (!mine || !theirs) return Status::BadInput("not an X25519 key");
  const KeyContext context(EVP_PKEY_CTX_new(mine.get(), nullptr));
  // OpenSSL refuses an all-zero agreement, which a low-order public key gives.
  const std::optional<SecretKeyBytes> shared = SecretKeyBytes::Made([&](std::uint8_t* oShared) {
    std::size_t length = kKeyBytes;
    return context && EVP_PKEY_derive_init(context.get()) == 1 &&
           EVP_PKEY_derive_set_peer(context.get(), theirs.get()) == 1 &&
           EVP_PKEY_derive(context.get(), oShared, &length) == 1 && length == kKeyBytes;
  });
  if (!shared) return Status::BadInput("the public key gives no agreement");
  const KeyBytes& leaderPublic = iLeader ? iMine.Public() : iTheirs;
  const KeyBytes& observerPublic = iLeader ? iTheirs : iMine.Public();
  std::string info = Info("pair", iSession);
  info.append(leaderPublic.begin(), leaderPublic.end());
  info.append(observerPublic.begin(), observerPublic.end());
  return FrameKey{Hkdf(*shared, iSecret.bytes, info)};
}

std::string KeyText(const KeyBytes& iBytes) {
  std::string text(kKeyTextBytes, '\0');
  EncodeKey(iBytes.data(), text.data());
  return text;
}

SecretText KeyText(const SecretKeyBytes& iBytes) {
  SecretText text(kKeyTextBytes, '\0');
  EncodeKey(iBytes.data(), text.data());
  return text;
}

Expected<KeyBytes> KeyFromText(std::string_view iText) {
  KeyBytes bytes{};
  if (!DecodeKey(iText, bytes.data())) return kNotAKey;
  return bytes;
}

Expected<SecretKeyBytes> SecretFromText(std::string_view iText) {
  std::optional<SecretKeyBytes> bytes =
      SecretKeyBytes::Made([&](std::uint8_t* oBytes) { return DecodeKey(iText, oBytes); });
  if (!bytes) return kNotAKey;
  return *bytes;
}

}  // namespace vel
