// The frame in which the session service carries every message between
// processes: format version, co-review, sender, sequence, kind, messenger
// class and payload. Messages larger than a transport allows are split into
// parts and joined again in order.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vel {

enum class FrameKind : std::uint8_t {
  Message = 1,  // a messenger's message: messenger class and payload
  Control = 2,  // the session's own: payload is a control record
};

struct SessionFrame {
  static constexpr std::uint8_t kFormatVersion = 1;
  static constexpr std::size_t kMaxName = 255;  // co-review, sender, messenger

  FrameKind kind = FrameKind::Message;
  std::string coReview;
  std::string sender;
  std::uint64_t sequence = 0;
  std::uint32_t part = 0;   // this part, from 0
  std::uint32_t parts = 1;  // how many parts the message has
  std::string messenger;
  std::string payload;

  friend bool operator==(const SessionFrame&, const SessionFrame&) = default;
};

std::string EncodeFrame(const SessionFrame& iFrame);
// Null, with the reason, for bytes that are not exactly one well-formed frame.
std::optional<SessionFrame> DecodeFrame(std::string_view iBytes, std::string& oWhy);

// The encoded size of a frame without its payload.
std::size_t FrameOverhead(const SessionFrame& iFrame);

// Splits a whole message into frames of at most iMaxBytes each, in order.
std::vector<std::string> SplitIntoFrames(const SessionFrame& iWhole, std::size_t iMaxBytes);

// Joins the parts of each sender's messages, which arrive in order. A part out
// of order, or a new message before the last one was complete, drops what was
// gathered and counts it.
class FrameAssembler {
 public:
  explicit FrameAssembler(std::size_t iMaxMessageBytes = std::size_t{1} << 30)
      : _maxMessageBytes(iMaxMessageBytes) {}

  // The whole message once its last part is in.
  std::optional<SessionFrame> Add(SessionFrame iFrame);
  long Dropped() const { return _dropped; }

 private:
  std::size_t _maxMessageBytes;
  std::map<std::string, SessionFrame, std::less<>> _partial;  // by sender
  long _dropped = 0;
};

}  // namespace vel
