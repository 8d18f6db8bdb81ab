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
#include <string>
#include <string_view>

#include "vel/run/Status.h"

namespace vel {

inline constexpr std::size_t kKeyBytes = 32;
using KeyBytes = std::array<std::uint8_t, kKeyBytes>;

// Random bytes from the system's generator; throws std::runtime_error when
// it has none to give.
KeyBytes RandomKeyBytes();

// What the leader makes at start: the root of every key of its session.
struct SessionSecret {
  KeyBytes bytes{};
  static SessionSecret Generate() { return {RandomKeyBytes()}; }
  friend bool operator==(const SessionSecret&, const SessionSecret&) = default;
};

// A key for HMAC-SHA256 over frames.
struct FrameKey {
  KeyBytes bytes{};
  friend bool operator==(const FrameKey&, const FrameKey&) = default;
};

inline constexpr std::size_t kMacBytes = 32;
using Mac = std::array<std::uint8_t, kMacBytes>;

Mac ComputeMac(const FrameKey& iKey, std::string_view iData);
// In constant time.
bool MacMatches(const FrameKey& iKey, std::string_view iData, std::string_view iMac);

// The key of the tag that a hello carries: anyone invited holds it, so that
// the leader finds a stranger's hello false before any key agreement.
FrameKey HelloKey(const SessionSecret& iSecret, std::string_view iSession);

inline constexpr std::size_t kSignatureBytes = 64;
using Signature = std::array<std::uint8_t, kSignatureBytes>;

// The leader's key: plain Ed25519 (RFC 8032) over the bytes given, raw
// 32-byte keys, as WebCrypto signs and verifies too. The leader keeps it (a
// file of its own) so that it is the same leader once started again; only
// its public half leaves it, in the invite.
class SigningKey {
 public:
  static SigningKey Generate();
  // Fails for bytes that are not a private key.
  static Expected<SigningKey> FromPrivate(const KeyBytes& iPrivate);

  const KeyBytes& Private() const { return _private; }
  const KeyBytes& Public() const { return _public; }
  // Throws std::runtime_error when the library cannot sign.
  Signature Sign(std::string_view iData) const;

  struct Handle;  // the library's key, made once

 private:
  SigningKey() = default;
  KeyBytes _private{};
  KeyBytes _public{};
  std::shared_ptr<const Handle> _handle;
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
  std::shared_ptr<const SigningKey::Handle> _handle;
};

// An X25519 key pair: a participant's key for the agreement at hello. An
// observer may keep its private key (in a file of its own) to prove, once
// restarted, that it is the same participant.
class AgreementKey {
 public:
  static AgreementKey Generate();
  // Fails for bytes that are not a private key.
  static Expected<AgreementKey> FromPrivate(const KeyBytes& iPrivate);

  const KeyBytes& Private() const { return _private; }
  const KeyBytes& Public() const { return _public; }

 private:
  AgreementKey() = default;
  KeyBytes _private{};
  KeyBytes _public{};
};

// The key of the frames between one observer and the leader: X25519 of the
// one's private key and the other's public key, then HKDF salted with the
// session secret over both public keys. Both sides derive the same key
// (iLeader: iMine is the leader's); it fails for a public key that gives no
// agreement (a low-order point).
Expected<FrameKey> PairwiseKey(const SessionSecret& iSecret, std::string_view iSession,
                               const AgreementKey& iMine, const KeyBytes& iTheirs, bool iLeader);

// Key bytes as text and back (unpadded base64url).
std::string KeyText(const KeyBytes& iBytes);
Expected<KeyBytes> KeyFromText(std::string_view iText);

}  // namespace vel
