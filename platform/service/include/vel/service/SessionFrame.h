// The frame in which the session service carries every message between
// processes: format version, kind, co-review, sender, epoch, sequence, parts,
// messenger class and payload, and a seal over all of them: the leader's
// Ed25519 signature, an observer's HMAC-SHA256 with the key it agreed with
// the leader. Messages larger than a transport allows are split into parts,
// each sealed, and joined again in order; the leader's small messages that
// follow one another go out together, in one batch under one signature.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vel/frame/Status.h"
#include "vel/service/SessionKeys.h"

namespace vel {

enum class FrameKind : std::uint8_t {
  Message = 1,  // a messenger's message: messenger class and payload
  Control = 2,  // the session's own: payload is a control record
  Batch = 3,    // the leader's: messages and records numbered from the frame's sequence on
};

struct SessionFrame {
  // 2: windows carry their document's digest; the camera record. 3: the
  // roster record; the leader's sign of life tells its last sequence. 4:
  // frames sealed, agreement keys in hellos and signs of life, which count
  // their beats, a document's definition in its first share. 5: the
  // leader's frames signed, and batched; a hello's tag; a welcome and a
  // refusal name the key of the observer they answer; an observer's sign of
  // life tells the leader's last frame it took. 6: requests, answers, a
  // welcome's setup and a share's document as typed records
  // (vel/service/ReviewRecords.h).
  static constexpr std::uint8_t kFormatVersion = 6;
  // The formats before frames were sealed lay frames out as this one without
  // the seal, and control records without the agreement key and the beat.
  static constexpr std::uint8_t kFirstSealedFormat = 4;
  static constexpr std::size_t kMaxName = 255;  // co-review, sender, messenger

  FrameKind kind = FrameKind::Message;
  std::string coReview;
  std::string sender;
  // The leader's: counted with its key, one more at each start, which tells
  // a leader that starts again from the one before (never a clock's time);
  // an observer's: that of the leader it follows.
  std::uint64_t epoch = 0;
  // The leader's frames are numbered from 1 in each epoch, its signs of life
  // 0; an observer's from a number past those of its processes before.
  std::uint64_t sequence = 0;
  std::uint32_t part = 0;   // this part, from 0
  std::uint32_t parts = 1;  // how many parts the message has
  std::string messenger;
  std::string payload;

  friend bool operator==(const SessionFrame&, const SessionFrame&) = default;
};

// How one side seals its frames: the leader signs them, an observer
// authenticates them with its key. The seal covers every byte before it.
class FrameSeal {
 public:
  explicit FrameSeal(const FrameKey& iKey) : _key(iKey) {}
  explicit FrameSeal(std::shared_ptr<const SigningKey> iSigner) : _signer(std::move(iSigner)) {}

  std::size_t Bytes() const { return _signer ? kSignatureBytes : kMacBytes; }
  // Appends the seal of the bytes so far.
  void Append(std::string& ioFrame) const;

 private:
  FrameKey _key;
  std::shared_ptr<const SigningKey> _signer;
};

// The frame and its seal.
std::string EncodeFrame(const SessionFrame& iFrame, const FrameSeal& iSeal);
std::string EncodeFrame(const SessionFrame& iFrame, const FrameKey& iKey);
// The frame without its seal: the bytes the seal covers, for a side that
// seals elsewhere (the page's WebCrypto).
std::string EncodeFrameBody(const SessionFrame& iFrame);
// Why not, for bytes that are not exactly one well-formed frame. The seal is
// not checked here: the key to check it with depends on the sender.
Expected<SessionFrame> DecodeFrame(std::string_view iBytes);
// Whether iKey sealed these bytes, one encoded frame (an observer's).
bool FrameAuthentic(std::string_view iBytes, const FrameKey& iKey);
// Whether iKey signed these bytes, one encoded frame (the leader's).
bool FrameSigned(std::string_view iBytes, const VerifyKey& iKey);
// The format version of bytes that begin as a session frame does, or nothing.
std::optional<std::uint8_t> FrameFormatVersion(std::string_view iBytes);

// A frame of a format before kFirstSealedFormat, and back: only to refuse a
// peer of that format in words it reads.
std::string EncodeUnsealedFrame(const SessionFrame& iFrame, std::uint8_t iVersion);
Expected<SessionFrame> DecodeUnsealedFrame(std::string_view iBytes, std::uint8_t iVersion);

// The encoded size of a frame without its payload, a seal of iSealBytes included.
std::size_t FrameOverhead(const SessionFrame& iFrame, std::size_t iSealBytes = kMacBytes);

// Splits a whole message into sealed frames of at most iMaxBytes each, in order.
std::vector<std::string> SplitIntoFrames(const SessionFrame& iWhole, std::size_t iMaxBytes,
                                         const FrameSeal& iSeal);
// The same frames without their seals, each leaving room for a seal of
// iSealBytes (kMacBytes for an observer's frames).
std::vector<std::string> SplitIntoFrameBodies(const SessionFrame& iWhole, std::size_t iMaxBytes,
                                              std::size_t iSealBytes);

// A batch: the payload of a Batch frame holds whole messages and control
// records, each its kind, its messenger and its payload, numbered from the
// frame's sequence on. What one entry adds to the payload:
std::size_t BatchEntryBytes(const SessionFrame& iEntry);
void AppendToBatch(std::string& ioPayload, const SessionFrame& iEntry);
// The frames a batch holds, as if each had come alone; why not for a payload
// that is not a run of well-formed entries (none of them a batch).
Expected<std::vector<SessionFrame>> Unbatch(const SessionFrame& iBatch);

// What the parts of unfinished messages may hold.
struct AssemblyLimits {
  std::size_t perSender = std::size_t{256} << 20;  // a whole message
  std::size_t total = std::size_t{512} << 20;      // every sender's together
  std::chrono::milliseconds idle{30000};           // without the next part
};

// Joins the parts of each sender's messages, which arrive in order. A part out
// of order, or a new message before the last one was complete, drops what was
// gathered and counts it; so does a part beyond the limits, and a message
// whose next part does not come in time.
class FrameAssembler {
 public:
  using Clock = std::chrono::steady_clock;
  explicit FrameAssembler(AssemblyLimits iLimits = {}) : _limits(iLimits) {}

  // The whole message once its last part is in.
  std::optional<SessionFrame> Add(SessionFrame iFrame, Clock::time_point iNow = Clock::now());
  // Drops the messages whose next part is overdue at iNow.
  void Expire(Clock::time_point iNow = Clock::now());
  // What a sender that left had begun.
  void Forget(std::string_view iSender);

  long Dropped() const { return _dropped; }      // parts out of order
  long OverLimit() const { return _overLimit; }  // beyond the limits, or overdue
  std::size_t HeldBytes() const { return _held; }

 private:
  struct Partial {
    SessionFrame frame;
    Clock::time_point last;
  };
  void Erase(std::map<std::string, Partial, std::less<>>::iterator iAt);

  AssemblyLimits _limits;
  std::map<std::string, Partial, std::less<>> _partial;  // by sender
  std::size_t _held = 0;
  long _dropped = 0;
  long _overLimit = 0;
};

// The session's own records, the payload of a control frame.
enum class ControlType : std::uint8_t {
  Alive = 1,  // a participant is there (unsequenced)
  Hello,      // observer: asks to take part (name wished, client id, key, tag)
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
  std::string digest = {};      // of the document, when it was read from a file
  std::string definition = {};  // a SharedDocument, for those who lack it; or none
  friend bool operator==(const WindowRecord&, const WindowRecord&) = default;
};

struct ControlRecord {
  ControlType type = ControlType::Alive;
  std::string to;      // the observer addressed; empty: every observer
  std::string client;  // the observer's client id
  std::string name;    // hello: name wished; welcome: name given; view: the window
  // Alive: the leader's last sequence sent, or the last one an observer
  // took; request, answer: which request.
  std::uint64_t token = 0;
  std::uint64_t beat = 0;  // alive: the sender's beat, counted from 1
  bool active = false;     // welcome, resync: whether the co-review is running
  // Reasons; request: a ReviewRequest, answer: a ReviewAnswer, welcome: a
  // ReviewSetup (vel/service/ReviewRecords.h); view: the camera; roster: who
  // takes part; hello: its tag (HelloTag).
  std::string text;
  // Hello: the observer's public agreement key, and welcome and refuse that
  // of the observer they answer; the leader's signs of life: the leader's.
  std::string key;
  // Welcome, resync: the leader's shared windows, its current one last; share:
  // the window to open and its document.
  std::vector<WindowRecord> windows;
  friend bool operator==(const ControlRecord&, const ControlRecord&) = default;
};

// iVersion: the layout of that format's frames, for a peer of a format before.
std::string EncodeControl(const ControlRecord& iRecord,
                          std::uint8_t iVersion = SessionFrame::kFormatVersion);
// Why not, for bytes that are not exactly one well-formed record, the typed
// records it carries included.
Expected<ControlRecord> DecodeControl(std::string_view iBytes,
                                      std::uint8_t iVersion = SessionFrame::kFormatVersion);

// The tag of a hello, which its text carries: HMAC-SHA256 with the hello key
// (HelloKey) over the frame that carries it as it is without the tag.
std::string HelloTag(const FrameKey& iHelloKey, const SessionFrame& iFrame,
                     const ControlRecord& iHello);

}  // namespace vel
