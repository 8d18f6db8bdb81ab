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

#include "vel/run/Status.h"

namespace vel {

enum class FrameKind : std::uint8_t {
  Message = 1,  // a messenger's message: messenger class and payload
  Control = 2,  // the session's own: payload is a control record
};

struct SessionFrame {
  // 2: windows carry their document's digest; the camera record. 3: the
  // roster record; the leader's sign of life tells its last sequence.
  static constexpr std::uint8_t kFormatVersion = 3;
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

// iVersion other than this build's: only to refuse a peer of that version in
// words it reads (the frames of versions 1 and 2 are laid out alike).
std::string EncodeFrame(const SessionFrame& iFrame,
                        std::uint8_t iVersion = SessionFrame::kFormatVersion);
// Why not, for bytes that are not exactly one well-formed frame of iVersion.
Expected<SessionFrame> DecodeFrame(std::string_view iBytes,
                                   std::uint8_t iVersion = SessionFrame::kFormatVersion);
// The format version of bytes that begin as a session frame does, or nothing.
std::optional<std::uint8_t> FrameFormatVersion(std::string_view iBytes);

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

// The session's own records, the payload of a control frame.
enum class ControlType : std::uint8_t {
  Alive = 1,  // a participant is there (unsequenced)
  Hello,      // observer: asks to take part (name wished, client id)
  Welcome,    // leader: the observer takes part (name given, co-review state)
  Refuse,     // leader: the observer cannot take part (why)
  Start,      // leader: the co-review starts
  End,        // leader: the co-review ends
  Share,      // leader: observers open a document in a shared window
  ResyncAsk,  // observer: it may have missed something (why)
  Resync,     // leader: the state to come back in step from
  Only,       // leader: what follows, up to All, is for one observer only
  All,        // leader: what follows is for every observer again
  Request,    // leader: a request of the host, for one observer or all
  Answer,     // observer: the answer to a request
  Close,      // leader: the session is over
  Bye,        // observer: it leaves
  View,       // leader: the camera of a shared window's 3D view (name: the window)
  Roster,     // leader: who takes part and how (text: the roster)
};

struct WindowRecord {
  std::string document;
  std::string name;
  std::int32_t id = -1;
  bool current = false;
  std::string digest = {};  // of the document, when it was read from a file
  friend bool operator==(const WindowRecord&, const WindowRecord&) = default;
};

struct ControlRecord {
  ControlType type = ControlType::Alive;
  std::string to;      // the observer addressed; empty: every observer
  std::string client;  // the observer's client id
  std::string name;    // hello: name wished; welcome: name given; view: the window
  // Alive: the leader's last sequence sent, an observer's epoch followed;
  // request, answer: which request.
  std::uint64_t token = 0;
  bool active = false;  // welcome, resync: whether the co-review is running
  // Reasons; request and answer bodies; welcome: the setup; view: the
  // camera; roster: who takes part.
  std::string text;
  // Welcome, resync: the leader's shared windows, its current one last; share:
  // the window to open and its document.
  std::vector<WindowRecord> windows;
  friend bool operator==(const ControlRecord&, const ControlRecord&) = default;
};

std::string EncodeControl(const ControlRecord& iRecord);
// Why not, for bytes that are not exactly one well-formed record.
Expected<ControlRecord> DecodeControl(std::string_view iBytes);

}  // namespace vel
