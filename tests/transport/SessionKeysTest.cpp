// The keys of a session: derived as every participant of this format derives
// them (HKDF-SHA256 and X25519, answers worked out apart from this code), and
// held, with the secret, in memory that no core dump holds; a secret's text
// read back only in its one form.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "support/FrameFixture.h"
#include "vel/service/SessionKeys.h"

namespace {

vel::KeyBytes Counting(int iFirst, int iStep) {
  vel::KeyBytes bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<std::uint8_t>((iFirst + iStep * static_cast<int>(i)) % 256);
  return bytes;
}

std::string Hex(const vel::SecretKeyBytes& iBytes) {
  std::ostringstream hex;
  for (const std::uint8_t byte : iBytes)
    hex << "0123456789abcdef"[byte >> 4] << "0123456789abcdef"[byte & 15];
  return hex.str();
}

// The flags of the mapping of this process that holds iAddress.
std::string FlagsOfMemoryAt(const void* iAddress) {
  const auto address = reinterpret_cast<std::uintptr_t>(iAddress);
  std::ifstream maps("/proc/self/smaps");
  bool inside = false;
  for (std::string line; std::getline(maps, line);) {
    std::uintptr_t low = 0;
    std::uintptr_t high = 0;
    char dash = 0;
    std::istringstream range(line);
    if (range >> std::hex >> low >> dash >> high && dash == '-')
      inside = low <= address && address < high;
    else if (inside && line.rfind("VmFlags:", 0) == 0)
      return line;
  }
  return "";
}

TEST(SessionKeysTest, KeysAreDerivedAsEveryParticipantOfTheFormatDerivesThem) {
  const vel::SessionSecret secret{vel::SecretKeyBytes(Counting(1, 1))};
  EXPECT_EQ(Hex(vel::HelloKey(secret, "s1").bytes),
            "15245f99447a96780453925b968f21026189a1b3121d32dda01defacc8ec3b31");
  const vel::Expected<vel::AgreementKey> leader =
      vel::AgreementKey::FromPrivate(vel::SecretKeyBytes(Counting(5, 3)));
  const vel::Expected<vel::AgreementKey> observer =
      vel::AgreementKey::FromPrivate(vel::SecretKeyBytes(Counting(2, 7)));
  ASSERT_TRUE(leader && observer);
  const vel::Expected<vel::FrameKey> seen =
      vel::PairwiseKey(secret, "s1", *observer, leader->Public(), false);
  const vel::Expected<vel::FrameKey> made =
      vel::PairwiseKey(secret, "s1", *leader, observer->Public(), true);
  ASSERT_TRUE(seen && made);
  EXPECT_EQ(Hex(seen->bytes), "3fda0d09453fef9106e9307c7f4a108f200a600410e32fa56dd2fe1dfb918d6b");
  EXPECT_EQ(*seen, *made);
}

TEST(SessionKeysTest, SecretsAndTheirKeysAreInMemoryThatNoCoreDumpHolds) {
  const vel::SessionSecret secret = vel::testing::Must(vel::SessionSecret::Generate());
  const vel::FrameKey key = vel::HelloKey(secret, "s1");
  const vel::AgreementKey agreement = vel::testing::Must(vel::AgreementKey::Generate());
  const vel::SecretText text = vel::KeyText(secret.bytes);
  for (const void* held :
       {static_cast<const void*>(secret.bytes.data()), static_cast<const void*>(key.bytes.data()),
        static_cast<const void*>(agreement.Private().data()),
        static_cast<const void*>(text.data())})
    EXPECT_NE(FlagsOfMemoryAt(held).find(" dd"), std::string::npos) << FlagsOfMemoryAt(held);
}

TEST(SessionKeysTest, ASecretsTextIsReadBackInItsOneFormOnly) {
  const vel::SessionSecret secret = vel::testing::Must(vel::SessionSecret::Generate());
  const vel::SecretText text = vel::KeyText(secret.bytes);
  ASSERT_EQ(text.size(), 43u);
  const vel::Expected<vel::SecretKeyBytes> back = vel::SecretFromText(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, secret.bytes);
  // The last character carries two bits of padding, zero in a key's one text.
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string padded(text.begin(), text.end());
  padded.back() = alphabet[alphabet.find(padded.back()) | 1];
  std::string foreign(text.begin(), text.end());
  foreign.front() = '!';
  for (const std::string& wrong : {std::string(text.begin(), text.end() - 1), foreign, padded})
    EXPECT_FALSE(vel::SecretFromText(wrong)) << wrong;
  EXPECT_NE(vel::testing::Must(vel::SessionSecret::Generate()), secret);
  EXPECT_EQ(vel::SessionSecret(), vel::SessionSecret{vel::SecretKeyBytes(vel::KeyBytes{})});
}

}  // namespace
