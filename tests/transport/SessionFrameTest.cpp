// Session frames: what goes in comes out, anything else is refused with a
// reason, and large messages are split and joined again in order.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "vel/run/SessionFrame.h"

namespace {

vel::SessionFrame Sample(std::string iPayload = "payload") {
  vel::SessionFrame frame;
  frame.kind = vel::FrameKind::Message;
  frame.coReview = "review-7";
  frame.sender = "leader";
  frame.sequence = 42;
  frame.messenger = "VELAfrCollabSelection";
  frame.payload = std::move(iPayload);
  return frame;
}

TEST(SessionFrameTest, EncodedFramesDecodeToTheSameFrame) {
  vel::SessionFrame frame = Sample(std::string("\0\x01\xff", 3));
  auto decoded = vel::DecodeFrame(vel::EncodeFrame(frame));
  ASSERT_TRUE(decoded) << decoded.GetStatus().Why();
  EXPECT_EQ(*decoded, frame);
  frame.kind = vel::FrameKind::Control;
  frame.messenger.clear();
  decoded = vel::DecodeFrame(vel::EncodeFrame(frame));
  ASSERT_TRUE(decoded) << decoded.GetStatus().Why();
  EXPECT_EQ(*decoded, frame);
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
  return vel::EncodeFrame(Sample());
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
        Malformed{"future_version",
                  With(4, static_cast<char>(vel::SessionFrame::kFormatVersion + 1)),
                  "unsupported frame format version"},
        Malformed{"unknown_kind", With(5, '\x09'), "unknown frame kind"},
        Malformed{"truncated", Encoded().substr(0, Encoded().size() - 1), "truncated frame"},
        Malformed{"trailing", Encoded() + "x", "bytes after the frame"},
        Malformed{"forged_length", With(Encoded().size() - 8, '\x7f'), "truncated frame"},
        Malformed{"part_beyond_count",
                  vel::EncodeFrame(Edited([](vel::SessionFrame& f) { f.part = 2, f.parts = 2; })),
                  "bad part numbering"},
        Malformed{"no_sender",
                  vel::EncodeFrame(Edited([](vel::SessionFrame& f) { f.sender.clear(); })),
                  "frame without co-review or sender"},
        Malformed{"message_without_messenger",
                  vel::EncodeFrame(Edited([](vel::SessionFrame& f) { f.messenger.clear(); })),
                  "message frame without messenger"}),
    [](const auto& iInfo) { return std::string(iInfo.param.name); });

TEST(SessionFrameTest, ALargeMessageIsSplitIntoFramesThatFitAndJoinedInOrder) {
  std::string payload(10'000, '\0');
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7);
  const vel::SessionFrame whole = Sample(payload);
  const std::vector<std::string> frames = vel::SplitIntoFrames(whole, 1000);
  ASSERT_GT(frames.size(), 10u);
  vel::FrameAssembler assembler;
  std::optional<vel::SessionFrame> joined;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    EXPECT_LE(frames[i].size(), 1000u);
    auto frame = vel::DecodeFrame(frames[i]);
    ASSERT_TRUE(frame) << frame.GetStatus().Why();
    joined = assembler.Add(*frame);
    EXPECT_EQ(joined.has_value(), i + 1 == frames.size());
  }
  ASSERT_TRUE(joined);
  EXPECT_EQ(*joined, whole);
  EXPECT_EQ(assembler.Dropped(), 0);
}

TEST(SessionFrameTest, APartOutOfOrderDropsTheMessageAndTheNextOneStillJoins) {
  const std::vector<std::string> frames =
      vel::SplitIntoFrames(Sample(std::string(3000, 'a')), 1000);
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

}  // namespace

namespace {

TEST(ControlRecordTest, EncodedRecordsDecodeToTheSameRecord) {
  vel::ControlRecord record;
  record.type = vel::ControlType::Welcome;
  record.to = "observer2";
  record.client = "0123456789abcdef";
  record.name = "observer2";
  record.token = 77;
  record.active = true;
  record.text = std::string("{\"documents\":[]}\0", 17);
  record.windows = {{"Bracket", "Bracket", 1, false},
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

TEST(SessionFrameTest, AFrameOfAnotherFormatVersionIsToldForWhatItIs) {
  const std::string old = vel::EncodeFrame(Sample(), 1);
  EXPECT_EQ(vel::FrameFormatVersion(old), std::optional<std::uint8_t>(1));
  EXPECT_EQ(vel::FrameFormatVersion(Encoded()), vel::SessionFrame::kFormatVersion);
  EXPECT_EQ(vel::FrameFormatVersion("VELF"), std::nullopt);
  EXPECT_EQ(vel::FrameFormatVersion("nope!"), std::nullopt);
  EXPECT_FALSE(vel::DecodeFrame(old));
  // Read as what it is, it is the same frame.
  const auto decoded = vel::DecodeFrame(old, 1);
  ASSERT_TRUE(decoded) << decoded.GetStatus().Why();
  EXPECT_EQ(*decoded, Sample());
}

TEST(ControlRecordTest, RecordsThatDoNotHoldTogetherAreRefused) {
  vel::ControlRecord record;
  record.type = vel::ControlType::Resync;
  record.windows = {{"Bracket", "Bracket", 1, true}};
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
  const std::size_t count = bytes.size() - (4 + 7 + 4 + 7 + 4 + 1 + 2) - 4;
  lying[count + 3] = '\x7f';
  EXPECT_EQ(refused(lying), "truncated control record");
}

}  // namespace
