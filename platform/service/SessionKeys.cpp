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

// HKDF-SHA256 of iKey, salted (or not), over iInfo.
KeyBytes Hkdf(const KeyBytes& iKey, const KeyBytes* iSalt, std::string_view iInfo) {
  KdfContext context(EVP_KDF_CTX_new(HkdfAlgorithm()));
  char digest[] = "SHA256";
  OSSL_PARAM parameters[5];
  OSSL_PARAM* at = parameters;
  *at++ = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
  *at++ = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY,
                                            const_cast<std::uint8_t*>(iKey.data()), iKey.size());
  if (iSalt)
    *at++ = OSSL_PARAM_construct_octet_string(
        OSSL_KDF_PARAM_SALT, const_cast<std::uint8_t*>(iSalt->data()), iSalt->size());
  *at++ = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(iInfo.data()),
                                            iInfo.size());
  *at = OSSL_PARAM_construct_end();
  KeyBytes derived{};
  if (!context || EVP_KDF_derive(context.get(), derived.data(), derived.size(), parameters) != 1)
    throw std::runtime_error("cannot derive a session key");
  return derived;
}

std::string Info(std::string_view iPurpose, std::string_view iSession) {
  std::string info = "velcollab v2 ";
  info.append(iPurpose).append(" ").append(iSession);
  return info;
}

}  // namespace

KeyBytes RandomKeyBytes() {
  KeyBytes bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
    throw std::runtime_error("the system gives no random bytes for a session key");
  return bytes;
}

Mac ComputeMac(const FrameKey& iKey, std::string_view iData) {
  // One context per thread with its digest set: setting the digest by name
  // fetches it again, which costs more than the MAC of a frame.
  thread_local const MacContext context = [] {
    MacContext made(EVP_MAC_CTX_new(HmacAlgorithm()));
    char digest[] = "SHA256";
    const OSSL_PARAM parameters[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_end()};
    if (made && EVP_MAC_CTX_set_params(made.get(), parameters) != 1) made.reset();
    return made;
  }();
  Mac mac{};
  std::size_t length = 0;
  if (!context || EVP_MAC_init(context.get(), iKey.bytes.data(), iKey.bytes.size(), nullptr) != 1 ||
      EVP_MAC_update(context.get(), reinterpret_cast<const unsigned char*>(iData.data()),
                     iData.size()) != 1 ||
      EVP_MAC_final(context.get(), mac.data(), &length, mac.size()) != 1 || length != mac.size())
    throw std::runtime_error("cannot authenticate a frame");
  return mac;
}

bool MacMatches(const FrameKey& iKey, std::string_view iData, std::string_view iMac) {
  if (iMac.size() != kMacBytes) return false;
  const Mac expected = ComputeMac(iKey, iData);
  return CRYPTO_memcmp(expected.data(), iMac.data(), kMacBytes) == 0;
}

FrameKey LeaderFrameKey(const SessionSecret& iSecret, std::string_view iSession) {
  return {Hkdf(iSecret.bytes, nullptr, Info("leader frames", iSession))};
}

AgreementKey AgreementKey::Generate() {
  Expected<AgreementKey> key = FromPrivate(RandomKeyBytes());
  if (!key) throw std::runtime_error(key.GetStatus().Why());
  return *key;
}

Expected<AgreementKey> AgreementKey::FromPrivate(const KeyBytes& iPrivate) {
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
  KeyBytes shared{};
  std::size_t length = shared.size();
  // OpenSSL refuses an all-zero agreement, which a low-order public key gives.
  if (!context || EVP_PKEY_derive_init(context.get()) != 1 ||
      EVP_PKEY_derive_set_peer(context.get(), theirs.get()) != 1 ||
      EVP_PKEY_derive(context.get(), shared.data(), &length) != 1 || length != shared.size())
    return Status::BadInput("the public key gives no agreement");
  const KeyBytes& leaderPublic = iLeader ? iMine.Public() : iTheirs;
  const KeyBytes& observerPublic = iLeader ? iTheirs : iMine.Public();
  std::string info = Info("pair", iSession);
  info.append(leaderPublic.begin(), leaderPublic.end());
  info.append(observerPublic.begin(), observerPublic.end());
  FrameKey key{Hkdf(shared, &iSecret.bytes, info)};
  OPENSSL_cleanse(shared.data(), shared.size());
  return key;
}

std::string KeyText(const KeyBytes& iBytes) {
  // 32 bytes are 43 characters and one '=' of padding in base64.
  unsigned char text[48] = {};
  const int length = EVP_EncodeBlock(text, iBytes.data(), static_cast<int>(iBytes.size()));
  std::string url(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
  while (!url.empty() && url.back() == '=') url.pop_back();
  for (char& c : url) c = c == '+' ? '-' : c == '/' ? '_' : c;
  return url;
}

Expected<KeyBytes> KeyFromText(std::string_view iText) {
  const Status wrong = Status::BadInput("not a key: 43 letters, digits, '-' and '_'");
  if (iText.size() != 43) return wrong;
  std::string base64(iText);
  for (char& c : base64) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (c == '-')
      c = '+';
    else if (c == '_')
      c = '/';
    else if (!plain)
      return wrong;
  }
  base64 += '=';
  unsigned char decoded[33] = {};
  // The padding decodes as a zero byte of its own.
  if (EVP_DecodeBlock(decoded, reinterpret_cast<const unsigned char*>(base64.data()),
                      static_cast<int>(base64.size())) != 33)
    return wrong;
  KeyBytes bytes{};
  std::copy(decoded, decoded + bytes.size(), bytes.begin());
  // The last character carries two bits of padding, which are zero.
  if (KeyText(bytes) != iText) return wrong;
  return bytes;
}

}  // namespace vel
