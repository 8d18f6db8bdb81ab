#include "vel/service/ModelSeal.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace vel {
namespace {

constexpr std::size_t kNonce = 12;
constexpr std::size_t kTag = 16;

struct ContextFree {
  void operator()(EVP_CIPHER_CTX* iContext) const { EVP_CIPHER_CTX_free(iContext); }
};
using Context = std::unique_ptr<EVP_CIPHER_CTX, ContextFree>;

const unsigned char* Bytes(std::string_view iText) {
  return reinterpret_cast<const unsigned char*>(iText.data());
}

}  // namespace

Expected<std::string> SealModel(const SessionSecret& iSecret, std::string_view iSession,
                                std::string_view iBytes) {
  const SecretKeyBytes key = SessionPurposeKey(iSecret, "model", iSession);
  std::string sealed(kNonce + iBytes.size() + kTag, '\0');
  auto* out = reinterpret_cast<unsigned char*>(sealed.data());
  int length = 0;
  const Context context(EVP_CIPHER_CTX_new());
  if (RAND_bytes(out, static_cast<int>(kNonce)) != 1 || !context ||
      EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), out) != 1 ||
      EVP_EncryptUpdate(context.get(), out + kNonce, &length, Bytes(iBytes),
                        static_cast<int>(iBytes.size())) != 1 ||
      EVP_EncryptFinal_ex(context.get(), out + kNonce + length, &length) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTag),
                          out + kNonce + iBytes.size()) != 1)
    return Status::Failed("cannot encrypt a model");
  return sealed;
}

Expected<std::string> OpenModel(const SessionSecret& iSecret, std::string_view iSession,
                                std::string_view iSealed) {
  const Status refused = Status::BadInput("not a model of this session, or damaged");
  if (iSealed.size() < kNonce + kTag) return refused;
  const SecretKeyBytes key = SessionPurposeKey(iSecret, "model", iSession);
  const std::string_view cipher = iSealed.substr(kNonce, iSealed.size() - kNonce - kTag);
  std::string tag(iSealed.substr(iSealed.size() - kTag));
  std::string plain(cipher.size(), '\0');
  auto* out = reinterpret_cast<unsigned char*>(plain.data());
  int length = 0;
  const Context context(EVP_CIPHER_CTX_new());
  if (!context ||
      EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), Bytes(iSealed)) !=
          1 ||
      EVP_DecryptUpdate(context.get(), out, &length, Bytes(cipher),
                        static_cast<int>(cipher.size())) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTag),
                          tag.data()) != 1 ||
      EVP_DecryptFinal_ex(context.get(), out + length, &length) != 1)
    return refused;
  return plain;
}

}  // namespace vel
