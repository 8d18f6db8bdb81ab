// The keys of a session between processes. The leader makes a session secret
// and a signing key (Ed25519) of its own, and hands the secret and the public
// half of that key to the observers out of band (an invite): the leader signs
// every frame it sends, which no invitee can, and observers check it with the
// invite's key. Each observer and the leader agree on a key of their own at
// hello (X25519), bound to the secret so that a server in the middle, which
// has no secret, cannot stand between them: an observer's frames then prove
// which observer sent them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vel/frame/Status.h"
#include "vel/service/SecretMemory.h"

namespace vel {

inline constexpr std::size_t kKeyBytes = 32;
// The bytes of a public key, or of one that guards nothing.
using KeyBytes = std::array<std::uint8_t, kKeyBytes>;

// The bytes of a secret or of a private key, in secret memory only; copies
// share them, and they never change once made. Made empty, all zero.
class SecretKeyBytes {
 public:
  SecretKeyBytes() = default;
  // A copy of bytes given (a key that a test or a fuzzer chose).
  explicit SecretKeyBytes(const KeyBytes& iBytes);
  // From the system's generator; fails when it has none to give.
  static Expected<SecretKeyBytes> Random();
  // Written in place by iFill, which answers whether it could; none if not.
  template <class Fill>
  static std::optional<SecretKeyBytes> Made(Fill&& iFill) {
    SecretKeyBytes made = Allocated();
    if (!iFill(made._bytes.get())) return std::nullopt;
    return made;
  }

  const std::uint8_t* data() const;
  static constexpr std::size_t size() { return kKeyBytes; }
  const std::uint8_t* begin() const { return data(); }
  const std::uint8_t* end() const { return data() + size(); }
  // In constant time.
  friend bool operator==(const SecretKeyBytes& iA, const SecretKeyBytes& iB);

 private:
  static SecretKeyBytes Allocated();
  std::shared_ptr<std::uint8_t> _bytes;  // none: all zero
};

// What the leader makes at start: the root of every key of its session.
struct SessionSecret {
  SecretKeyBytes bytes;
  static Expected<SessionSecret> Generate();
  friend bool operator==(const SessionSecret&, const SessionSecret&) = default;
};

// A key for HMAC-SHA256 over frames.
struct FrameKey {
  SecretKeyBytes bytes;
  friend bool operator==(const FrameKey&, const FrameKey&) = default;
};

inline constexpr std::size_t kMacBytes = 32;
using Mac = std::array<std::uint8_t, kMacBytes>;

Mac ComputeMac(const FrameKey& iKey, std::string_view iData);
// In constant time.
bool MacMatches(const FrameKey& iKey, std::string_view iData, std::string_view iMac);

// A key of the session for iPurpose ("model": what the leader stores for
// browsers), derived as the hello key is.
SecretKeyBytes SessionPurposeKey(const SessionSecret& iSecret, std::string_view iPurpose,
                                 std::string_view iSession);
// The key of the tag that a hello carries: anyone invited holds it, so that
// the leader finds a stranger's hello false before any key agreement.
FrameKey HelloKey(const SessionSecret& iSecret, std::string_view iSession);

inline constexpr std::size_t kSignatureBytes = 64;
using Signature = std::array<std::uint8_t, kSignatureBytes>;

// The leader's key: plain Ed25519 (RFC 8032) over the bytes given, raw
// 32-byte keys, as WebCrypto signs and verifies too (libsodium, which keeps
// no copy of a private key outside the memory it is given: the key lives in
// secret memory only). The leader keeps it (a file of its own) so that it is
// the same leader once started again; only its public half leaves it, in the
// invite.
class SigningKey {
 public:
  static Expected<SigningKey> Generate();
  // Fails for bytes that are not a private key.
  static Expected<SigningKey> FromPrivate(const SecretKeyBytes& iPrivate);

  const SecretKeyBytes& Private() const { return _private; }
  const KeyBytes& Public() const { return _public; }
  // Throws std::runtime_error when the library cannot sign.
  Signature Sign(std::string_view iData) const;

  struct Expanded;  // the library's form of the key, in secret memory

 private:
  SigningKey() = default;
  SecretKeyBytes _private;
  KeyBytes _public{};
  std::shared_ptr<const Expanded> _expanded;
};

// The public half, which checks the leader's signatures.
class VerifyKey {
 public:
  // Fails for bytes that are not an Ed25519 public key.
  static Expected<VerifyKey> FromPublic(const KeyBytes& iPublic);

  const KeyBytes& Public() const { return _public; }
  bool Verifies(std::string_view iData, std::string_view iSignature) const;

 private:
  VerifyKey() = default;
  KeyBytes _public{};
};

// An X25519 key pair: a participant's key for the agreement at hello. An
// observer may keep its private key (in a file of its own) to prove, once
// restarted, that it is the same participant.
class AgreementKey {
 public:
  static Expected<AgreementKey> Generate();
  // Fails for bytes that are not a private key.
  static Expected<AgreementKey> FromPrivate(const SecretKeyBytes& iPrivate);

  const SecretKeyBytes& Private() const { return _private; }
  const KeyBytes& Public() const { return _public; }

 private:
  AgreementKey() = default;
  SecretKeyBytes _private;
  KeyBytes _public{};
};

// The key of the frames between one observer and the leader: X25519 of the
// one's private key and the other's public key, then HKDF salted with the
// session secret over both public keys. Both sides derive the same key
// (iLeader: iMine is the leader's); it fails for a public key that gives no
// agreement (a low-order point).
Expected<FrameKey> PairwiseKey(const SessionSecret& iSecret, std::string_view iSession,
                               const AgreementKey& iMine, const KeyBytes& iTheirs, bool iLeader);

// Key bytes as text and back (unpadded base64url); a secret's text only in
// secret memory.
std::string KeyText(const KeyBytes& iBytes);
SecretText KeyText(const SecretKeyBytes& iBytes);
Expected<KeyBytes> KeyFromText(std::string_view iText);
Expected<SecretKeyBytes> SecretFromText(std::string_view iText);

}  // namespace vel
