// Session frames: what goes in comes out, sealed so that only its key
// passes it (an observer's MAC, the leader's signature), anything else is
// refused with a reason, large messages are split and joined again in order,
// within what unfinished messages may hold, and small ones batched.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/FrameFixture.h"
#include "vel/service/SessionFrame.h"

namespace {

using namespace std::chrono_literals;

vel::FrameKey Key(std::uint8_t iSeed) {
  vel::KeyBytes bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(iSeed + i);
  return {vel::SecretKeyBytes(bytes)};
}
const vel::FrameKey kKey = Key(1);
const vel::FrameSeal kSeal(kKey);

vel::KeyBytes Hex(std::string_view iHex) {
  vel::KeyBytes bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] =
        static_cast<std::uint8_t>(std::stoi(std::string(iHex.substr(2 * i, 2)), nullptr, 16));
  return bytes;
}

vel::SessionFrame Sample(std::string iPayload = "payload") {
  vel::SessionFrame frame;
  frame.kind = vel::FrameKind::Message;
  frame.coReview = "review-7";
  frame.sender = "leader";
  frame.epoch = 1'700'000'000'000'000;
  frame.sequence = 42;
  frame.messenger = "VELAfrCollabSelection";
  frame.payload = std::move(iPayload);
  return frame;
}

TEST(SessionFrameTest, EncodedFramesDecodeToTheSameFrameAndOnlyTheirKeyPassesThem) {
  vel::SessionFrame frame = Sample(std::string("\0\x01\xff", 3));
  std::string bytes = vel::EncodeFrame(frame, kKey);
  auto decoded = vel::DecodeFrame(bytes);
  ASSERT_TRUE(decoded) << decoded.GetStatus().Why();
  EXPECT_EQ(*decoded, frame);
  EXPECT_TRUE(vel::FrameAuthentic(bytes, kKey));
  EXPECT_FALSE(vel::FrameAuthentic(bytes, Key(2)));
  frame.kind = vel::FrameKind::Control;
  frame.messenger.clear();
  bytes = vel::EncodeFrame(frame, kKey);
  decoded = vel::DecodeFrame(bytes);
  ASSERT_TRUE(decoded) << decoded.GetStatus().Why();
  EXPECT_EQ(*decoded, frame);
  EXPECT_TRUE(vel::FrameAuthentic(bytes, kKey));
  EXPECT_EQ(vel::FrameFormatVersion(bytes), vel::SessionFrame::kFormatVersion);
}

// The leader's frames are signed: only its key's public half passes them,
// an observer's MAC never does, nor a signature for a MAC.
TEST(SessionFrameTest, ALeadersFrameIsSignedAndOnlyItsPublicKeyPassesIt) {
  const auto signer =
      std::make_shared<const vel::SigningKey>(vel::testing::Must(vel::SigningKey::Generate()));
  const vel::VerifyKey mine = *vel::VerifyKey::FromPublic(signer->Public());
  const vel::VerifyKey other =
      *vel::VerifyKey::FromPublic(vel::testing::Must(vel::SigningKey::Generate()).Public());
  const std::string bytes = vel::EncodeFrame(Sample(), vel::FrameSeal(signer));
  EXPECT_EQ(bytes.size(), vel::EncodeFrame(Sample(), kKey).size() + 32);
  const auto decoded = vel::DecodeFrame(bytes);
  ASSERT_TRUE(decoded) << decoded.GetStatus().Why();
  EXPECT_EQ(*decoded, Sample());
  EXPECT_TRUE(vel::FrameSigned(bytes, mine));
  EXPECT_FALSE(vel::FrameSigned(bytes, other));
  EXPECT_FALSE(vel::FrameAuthentic(bytes, kKey));
  EXPECT_FALSE(vel::FrameSigned(vel::EncodeFrame(Sample(), kKey), mine));
  for (const std::size_t at :
       {std::size_t{5}, std::size_t{40}, bytes.size() - 70, bytes.size() - 1}) {
    std::string changed = bytes;
    changed[at] = static_cast<char>(changed[at] ^ 0x01);
    EXPECT_FALSE(vel::FrameSigned(changed, mine)) << "byte " << at;
  }
}

// Plain Ed25519, as WebCrypto verifies it: RFC 8032's first test vector.
TEST(SessionFrameTest, TheLeadersSignatureIsPlainEd25519) {
  const auto key = vel::SigningKey::FromPrivate(
      vel::SecretKeyBytes(Hex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60")));
  ASSERT_TRUE(key) << key.GetStatus().Why();
  EXPECT_EQ(key->Public(), Hex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a"));
  const vel::Signature signature = key->Sign("");
  const std::string expected =
      "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701c"
      "f9b46bd25bf5f0595bbe24655141438e7a100b";
  std::string text;
  for (const std::uint8_t byte : signature) {
    constexpr char kDigits[] = "0123456789abcdef";
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0xf];
  }
  EXPECT_EQ(text, expected);
  const vel::VerifyKey check = *vel::VerifyKey::FromPublic(key->Public());
  EXPECT_TRUE(check.Verifies(
      "", std::string_view(reinterpret_cast<const char*>(signature.data()), signature.size())));
  EXPECT_FALSE(check.Verifies(
      "x", std::string_view(reinterpret_cast<const char*>(signature.data()), signature.size())));
}

// The leader's small frames in one: each comes out numbered in its place.
TEST(SessionFrameTest, ABatchHoldsItsFramesInOrderEachNumberedInItsPlace) {
  std::vector<vel::SessionFrame> frames;
  vel::SessionFrame batch = Sample();
  batch.kind = vel::FrameKind::Batch;
  batch.messenger.clear();
  batch.payload.clear();
  for (int i = 0; i < 3; ++i) {
    vel::SessionFrame frame = Sample("entry " + std::to_string(i));
    frame.sequence = batch.sequence + static_cast<std::uint64_t>(i);
    if (i == 1) {
      frame.kind = vel::FrameKind::Control;
      frame.messenger.clear();
    }
    vel::AppendToBatch(batch.payload, frame);
    frames.push_back(frame);
  }
  std::size_t bytes = 0;
  for (const vel::SessionFrame& frame : frames) bytes += vel::BatchEntryBytes(frame);
  EXPECT_EQ(batch.payload.size(), bytes);
  const auto decoded = vel::DecodeFrame(vel::EncodeFrame(batch, kKey));
  ASSERT_TRUE(decoded) << decoded.GetStatus().Why();
  const auto entries = vel::Unbatch(*decoded);
  ASSERT_TRUE(entries) << entries.GetStatus().Why();
  EXPECT_EQ(*entries, frames);
  // Entries that do not hold together.
  for (const std::string& payload :
       {std::string(), batch.payload.substr(0, batch.payload.size() - 1),
        std::string("\x03\0\0", 3)}) {
    vel::SessionFrame broken = batch;
    broken.payload = payload;
    EXPECT_FALSE(vel::Unbatch(broken)) << payload.size();
  }
}

// A hello's tag covers the frame that carries it, all but the tag.
TEST(SessionFrameTest, AHellosTagChangesWithAnythingOfItsFrame) {
  vel::SessionFrame frame = Sample();
  frame.kind = vel::FrameKind::Control;
  frame.messenger.clear();
  vel::ControlRecord hello;
  hello.type = vel::ControlType::Hello;
  hello.client = "0123456789abcdef";
  hello.name = "observer1";
  hello.key = std::string(32, '\x05');
  const std::string tag = vel::HelloTag(kKey, frame, hello);
  EXPECT_EQ(tag.size(), vel::kMacBytes);
  vel::ControlRecord tagged = hello;
  tagged.text = tag;
  EXPECT_EQ(vel::HelloTag(kKey, frame, tagged), tag);
  vel::SessionFrame later = frame;
  ++later.sequence;
  vel::ControlRecord renamed = hello;
  renamed.name = "observer2";
  for (const std::string& other :
       {vel::HelloTag(Key(2), frame, hello), vel::HelloTag(kKey, later, hello),
        vel::HelloTag(kKey, frame, renamed)})
    EXPECT_NE(other, tag);
}

// Whatever byte of a sealed frame changes, header, payload or seal, the seal
// no longer holds: one case per field.
// RFC 4231's second case: a key shorter than SHA-256's block is padded with
// zeros, so "Jefe" and the frame key "Jefe" followed by zeros are one key.
// Another key's MAC in between leaves nothing behind.
TEST(SessionFrameTest, TheSealIsHmacSha256UnderItsOwnKeyWhateverCameBefore) {
  vel::KeyBytes padded{};
  const std::string name = "Jefe";
  std::copy(name.begin(), name.end(), padded.begin());
  const vel::FrameKey jefe{vel::SecretKeyBytes(padded)};
  const std::string data = "what do ya want for nothing?";
  const std::string expected = "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843";
  const auto hex = [](const vel::Mac& iMac) {
    std::string text;
    for (const std::uint8_t byte : iMac) {
      constexpr char kDigits[] = "0123456789abcdef";
      text += kDigits[byte >> 4];
      text += kDigits[byte & 0xf];
    }
    return text;
  };
  EXPECT_EQ(hex(vel::ComputeMac(jefe, data)), expected);
  EXPECT_NE(hex(vel::ComputeMac(kKey, data)), expected);
  EXPECT_EQ(hex(vel::ComputeMac(jefe, data)), expected);
  const vel::Mac mac = vel::ComputeMac(jefe, data);
  const std::string_view sealed(reinterpret_cast<const char*>(mac.data()), mac.size());
  EXPECT_TRUE(vel::MacMatches(jefe, data, sealed));
  EXPECT_FALSE(vel::MacMatches(kKey, data, sealed));
}

TEST(SessionFrameTest, AChangeAnywhereBreaksTheSeal) {
  const std::string bytes = vel::EncodeFrame(Sample(), kKey);
  // magic, version, kind, session, sender, epoch, sequence, part, parts,
  // messenger, length, payload, seal
  const std::size_t fields[] = {0, 4, 5, 8, 18, 24, 32, 40, 44, 50, 71, 75, bytes.size() - 1};
  for (std::size_t at : fields) {
    std::string changed = bytes;
    changed[at] = static_cast<char>(changed[at] ^ 0x01);
    EXPECT_FALSE(vel::FrameAuthentic(changed, kKey)) << "byte " << at;
  }
  EXPECT_FALSE(vel::FrameAuthentic(bytes.substr(0, bytes.size() - 1), kKey));
  EXPECT_FALSE(vel::FrameAuthentic("", kKey));
}

struct Malformed {
  const char* name;
  std::string bytes;
  std::string why;
};

void PrintTo(const Malformed& iCase, std::ostream* oStream) {
  *oStream << iCase.name;
}

class MalformedFrameTest : public ::testing::TestWithParam<Malformed> {};

TEST_P(MalformedFrameTest, IsRefusedWithItsReason) {
  const auto decoded = vel::DecodeFrame(GetParam().bytes);
  EXPECT_FALSE(decoded);
  EXPECT_EQ(decoded.GetStatus(), vel::Status::BadInput(GetParam().why));
}

std::string Encoded() {
  return vel::EncodeFrame(Sample(), kKey);
}
std::string With(std::size_t iAt, char iByte) {
  std::string bytes = Encoded();
  bytes[iAt] = iByte;
  return bytes;
}
vel::SessionFrame Edited(void (*iEdit)(vel::SessionFrame&)) {
  vel::SessionFrame frame = Sample();
  iEdit(frame);
  return frame;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedFrameTest,
    ::testing::Values(
        Malformed{"empty", "", "not a session frame"},
        Malformed{"other_magic", With(0, 'X'), "not a session frame"},
        Malformed{"earlier_version",
                  With(4, static_cast<char>(vel::SessionFrame::kFormatVersion - 1)),
                  "unsupported frame format version"},
        Malformed{"future_version",
                  With(4, static_cast<char>(vel::SessionFrame::kFormatVersion + 1)),
                  "unsupported frame format version"},
        Malformed{"unknown_kind", With(5, '\x09'), "unknown frame kind"},
        Malformed{"truncated", Encoded().substr(0, Encoded().size() - 1), "truncated frame"},
        Malformed{"trailing", Encoded() + "x", "bytes after the frame"},
        Malformed{"no_seal", Encoded().substr(0, Encoded().size() - 32), "truncated frame"},
        Malformed{"forged_length", With(Encoded().size() - 32 - 8, '\x7f'), "truncated frame"},
        Malformed{
            "part_beyond_count",
            vel::EncodeFrame(Edited([](vel::SessionFrame& f) { f.part = 2, f.parts = 2; }), kKey),
            "bad part numbering"},
        Malformed{"no_sender",
                  vel::EncodeFrame(Edited([](vel::SessionFrame& f) { f.sender.clear(); }), kKey),
                  "frame without co-review or sender"},
        Malformed{"message_without_messenger",
                  vel::EncodeFrame(Edited([](vel::SessionFrame& f) { f.messenger.clear(); }), kKey),
                  "message frame without messenger"},
        Malformed{"batch_in_parts",
                  vel::EncodeFrame(Edited([](vel::SessionFrame& f) {
                                     f.kind = vel::FrameKind::Batch, f.messenger.clear();
                                     f.parts = 2;
                                   }),
                                   kKey),
                  "a batch is one part, without messenger"}),
    [](const auto& iInfo) { return std::string(iInfo.param.name); });

TEST(SessionFrameTest, ALargeMessageIsSplitIntoFramesThatFitAndJoinedInOrder) {
  std::string payload(10'000, '\0');
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7);
  const vel::SessionFrame whole = Sample(payload);
  const std::vector<std::string> frames = vel::SplitIntoFrames(whole, 1000, kSeal);
  ASSERT_GT(frames.size(), 10u);
  vel::FrameAssembler assembler;
  std::optional<vel::SessionFrame> joined;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    EXPECT_LE(frames[i].size(), 1000u);
    EXPECT_TRUE(vel::FrameAuthentic(frames[i], kKey));
    auto frame = vel::DecodeFrame(frames[i]);
    ASSERT_TRUE(frame) << frame.GetStatus().Why();
    joined = assembler.Add(*frame);
    EXPECT_EQ(joined.has_value(), i + 1 == frames.size());
  }
  ASSERT_TRUE(joined);
  EXPECT_EQ(*joined, whole);
  EXPECT_EQ(assembler.Dropped(), 0);
  EXPECT_EQ(assembler.HeldBytes(), 0u);
}

TEST(SessionFrameTest, APartOutOfOrderDropsTheMessageAndTheNextOneStillJoins) {
  const std::vector<std::string> frames =
      vel::SplitIntoFrames(Sample(std::string(3000, 'a')), 1000, kSeal);
  ASSERT_GE(frames.size(), 3u);
  vel::FrameAssembler assembler;
  EXPECT_FALSE(assembler.Add(*vel::DecodeFrame(frames[0])));
  EXPECT_FALSE(assembler.Add(*vel::DecodeFrame(frames[2])));  // the second was lost
  EXPECT_EQ(assembler.Dropped(), 1);
  std::optional<vel::SessionFrame> joined;
  for (const std::string& bytes : frames) joined = assembler.Add(*vel::DecodeFrame(bytes));
  ASSERT_TRUE(joined);
  EXPECT_EQ(joined->payload, std::string(3000, 'a'));
}

// The first parts of a message of that sender, never the last one.
std::vector<vel::SessionFrame> Unfinished(const std::string& iSender, std::size_t iBytes) {
  vel::SessionFrame whole = Sample(std::string(iBytes, 'x'));
  whole.sender = iSender;
  std::vector<vel::SessionFrame> parts;
  for (const std::string& bytes : vel::SplitIntoFrames(whole, 1100, kSeal))
    parts.push_back(*vel::DecodeFrame(bytes));
  parts.pop_back();
  return parts;
}

TEST(FrameAssemblerTest, UnfinishedMessagesHoldNoMoreThanTheLimitsPerSenderAndInAll) {
  vel::FrameAssembler assembler({.perSender = 4000, .total = 10'000, .idle = 1s});
  // One sender's message beyond its limit is dropped, and all it held goes.
  for (const vel::SessionFrame& part : Unfinished("observer1", 9000)) assembler.Add(part);
  EXPECT_EQ(assembler.OverLimit(), 1);
  EXPECT_EQ(assembler.HeldBytes(), 0u);
  // Many senders together stop at the total.
  for (int sender = 0; sender < 8; ++sender)
    for (const vel::SessionFrame& part : Unfinished("flood" + std::to_string(sender), 3500))
      assembler.Add(part);
  EXPECT_LE(assembler.HeldBytes(), 10'000u);
  EXPECT_GE(assembler.OverLimit(), 3);
  // What waits too long for its next part goes.
  assembler.Expire(vel::FrameAssembler::Clock::now() + 2s);
  EXPECT_EQ(assembler.HeldBytes(), 0u);
  // A message within the limits still joins.
  std::optional<vel::SessionFrame> joined;
  for (const std::string& bytes : vel::SplitIntoFrames(Sample(std::string(3000, 'a')), 1100, kSeal))
    joined = assembler.Add(*vel::DecodeFrame(bytes));
  ASSERT_TRUE(joined);
  EXPECT_EQ(joined->payload.size(), 3000u);
}

TEST(FrameAssemblerTest, WhatAForgottenSenderBeganIsLetGo) {
  vel::FrameAssembler assembler;
  for (const vel::SessionFrame& part : Unfinished("observer1", 5000)) assembler.Add(part);
  for (const vel::SessionFrame& part : Unfinished("observer2", 5000)) assembler.Add(part);
  const std::size_t both = assembler.HeldBytes();
  EXPECT_GT(both, 8000u);
  assembler.Forget("observer1");
  EXPECT_EQ(assembler.HeldBytes(), both / 2);
  EXPECT_EQ(assembler.OverLimit(), 0);
}

}  // namespace

namespace {

TEST(ControlRecordTest, EncodedRecordsDecodeToTheSameRecord) {
  vel::ControlRecord record;
  record.type = vel::ControlType::Welcome;
  record.to = "observer2";
  record.client = "0123456789abcdef";
  record.name = "observer2";
  record.token = 77;
  record.beat = 5;
  record.active = true;
  record.text = std::string("{\"documents\":[]}\0", 17);
  record.key = std::string(32, '\x07');
  record.windows = {{"Bracket", "Bracket", 1, false, "", "Bracket Part Body"},
                    {"Gearbox", std::string(300, 'w'), 2, true, std::string(64, 'f')}};
  const auto decoded = vel::DecodeControl(vel::EncodeControl(record));
  ASSERT_TRUE(decoded) << decoded.GetStatus().Why();
  EXPECT_EQ(*decoded, record);
  // The camera of a window's view.
  vel::ControlRecord view;
  view.type = vel::ControlType::View;
  view.name = "Bracket";
  view.text = "1 2 3 0 0 0 0 0 1 orthographic 10";
  const auto camera = vel::DecodeControl(vel::EncodeControl(view));
  ASSERT_TRUE(camera) << camera.GetStatus().Why();
  EXPECT_EQ(*camera, view);
}

// The formats before frames were sealed: frames laid out as these without
// the seal, control records without the agreement key and the beat (and, in
// the first, windows without their digest). A peer of such a format is
// refused in them.
class UnsealedFormatTest : public ::testing::TestWithParam<std::uint8_t> {};

TEST_P(UnsealedFormatTest, AFrameIsToldForWhatItIsAndReadAsWhatItIs) {
  const std::uint8_t version = GetParam();
  const std::string old = vel::EncodeUnsealedFrame(Sample(), version);
  EXPECT_EQ(vel::FrameFormatVersion(old), std::optional<std::uint8_t>(version));
  EXPECT_FALSE(vel::DecodeFrame(old));
  std::string sealed = Encoded();
  sealed[4] = static_cast<char>(version);
  EXPECT_EQ(old, sealed.substr(0, sealed.size() - vel::kMacBytes));
  const auto decoded = vel::DecodeUnsealedFrame(old, version);
  ASSERT_TRUE(decoded) << decoded.GetStatus().Why();
  EXPECT_EQ(*decoded, Sample());
  EXPECT_FALSE(vel::DecodeUnsealedFrame(Encoded(), vel::SessionFrame::kFormatVersion));
}

TEST_P(UnsealedFormatTest, ARecordIsLaidOutWithoutWhatTheFormatLacks) {
  const std::uint8_t version = GetParam();
  vel::ControlRecord refuse;
  refuse.type = vel::ControlType::Refuse;
  refuse.client = "00000000000000aa";
  refuse.text = "why";
  const std::string bytes = vel::EncodeControl(refuse, version);
  const auto decoded = vel::DecodeControl(bytes, version);
  ASSERT_TRUE(decoded) << decoded.GetStatus().Why();
  EXPECT_EQ(*decoded, refuse);
  // Ten bytes fewer than this format's: no agreement key, no beat.
  EXPECT_EQ(bytes.size() + 2 + 8, vel::EncodeControl(refuse).size());
  EXPECT_FALSE(vel::DecodeControl(bytes));
  // A window of the leader's: its digest only from the second format on,
  // never its definition.
  vel::ControlRecord share;
  share.type = vel::ControlType::Share;
  share.windows = {{"Plate", "Plate", -1, false, std::string(64, 'f'), "Plate Part Body"}};
  const auto shared = vel::DecodeControl(vel::EncodeControl(share, version), version);
  ASSERT_TRUE(shared) << shared.GetStatus().Why();
  EXPECT_EQ(shared->windows.at(0).definition, "");
  EXPECT_EQ(shared->windows.at(0).digest, version >= 2 ? std::string(64, 'f') : "");
}

INSTANTIATE_TEST_SUITE_P(Formats, UnsealedFormatTest, ::testing::Values(1, 2, 3),
                         [](const auto& iInfo) { return "format" + std::to_string(iInfo.param); });

TEST(ControlRecordTest, RecordsThatDoNotHoldTogetherAreRefused) {
  vel::ControlRecord record;
  record.type = vel::ControlType::Resync;
  record.windows = {{"Bracket", "Bracket", 1, true, ""}};
  const std::string bytes = vel::EncodeControl(record);
  const auto refused = [](const std::string& iBytes) {
    const auto decoded = vel::DecodeControl(iBytes);
    EXPECT_FALSE(decoded);
    return decoded.GetStatus().Why();
  };
  EXPECT_EQ(refused(""), "unknown control record");
  EXPECT_EQ(refused(std::string(1, '\x63') + bytes.substr(1)), "unknown control record");
  EXPECT_EQ(refused(bytes.substr(0, bytes.size() - 1)), "truncated control record");
  EXPECT_EQ(refused(bytes + "x"), "bytes after the control record");
  // A window count that the bytes cannot hold is not believed.
  std::string lying = bytes;
  const std::size_t count = bytes.size() - (4 + 7 + 4 + 7 + 4 + 1 + 2 + 4) - 4;
  lying[count + 3] = '\x7f';
  EXPECT_EQ(refused(lying), "truncated control record");
}

}  // namespace
