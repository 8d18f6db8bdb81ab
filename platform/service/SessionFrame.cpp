#include "vel/service/SessionFrame.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <stdexcept>

#include "WireCodec.h"
#include "vel/service/ReviewRecords.h"

namespace vel {
namespace {

constexpr char kMagic[4] = {'V', 'E', 'L', 'F'};
// The first format whose windows carry their document's digest, and with the camera record.
constexpr std::uint8_t kFirstDigestFormat = 2;
// The first with the roster record.
constexpr std::uint8_t kFirstRosterFormat = 3;
// The first with the leader's batches.
constexpr std::uint8_t kFirstBatchFormat = 5;
// The first whose requests, answers, welcomes and shares carry typed records.
constexpr std::uint8_t kFirstTypedFormat = 6;

using wire::Reader;
using wire::Writer;

constexpr std::size_t kName = SessionFrame::kMaxName;

// Everything of the frame but its seal.
std::string EncodeBody(const SessionFrame& iFrame, std::uint8_t iVersion) {
  Writer out;
  out.Bytes(std::string_view(kMagic, sizeof kMagic));
  out.U8(iVersion);
  out.U8(static_cast<std::uint8_t>(iFrame.kind));
  out.Name(iFrame.coReview);
  out.Name(iFrame.sender);
  out.U64(iFrame.epoch);
  out.U64(iFrame.sequence);
  out.U32(iFrame.part);
  out.U32(iFrame.parts);
  out.Name(iFrame.messenger);
  out.U32(static_cast<std::uint32_t>(iFrame.payload.size()));
  out.Bytes(iFrame.payload);
  return out.Take();
}

// Reads a frame of iVersion up to its seal; oSeal: what follows the payload.
Status ReadBody(Reader& ioIn, std::uint8_t iVersion, SessionFrame& oFrame) {
  std::string_view magic;
  std::uint8_t version = 0;
  std::uint8_t kind = 0;
  std::uint32_t length = 0;
  std::string_view payload;
  if (!ioIn.Bytes(sizeof kMagic, magic) || std::memcmp(magic.data(), kMagic, sizeof kMagic) != 0) {
    return Status::BadInput("not a session frame");
  }
  if (!ioIn.Unsigned(version) || version != iVersion) {
    return Status::BadInput("unsupported frame format version");
  }
  const std::uint8_t lastKind = iVersion >= kFirstBatchFormat
                                    ? static_cast<std::uint8_t>(FrameKind::Batch)
                                    : static_cast<std::uint8_t>(FrameKind::Control);
  if (!ioIn.Unsigned(kind) || kind < static_cast<std::uint8_t>(FrameKind::Message) ||
      kind > lastKind) {
    return Status::BadInput("unknown frame kind");
  }
  oFrame.kind = static_cast<FrameKind>(kind);
  if (!ioIn.Name(oFrame.coReview, kName) || !ioIn.Name(oFrame.sender, kName) ||
      !ioIn.Unsigned(oFrame.epoch) || !ioIn.Unsigned(oFrame.sequence) ||
      !ioIn.Unsigned(oFrame.part) || !ioIn.Unsigned(oFrame.parts) ||
      !ioIn.Name(oFrame.messenger, kName) || !ioIn.Unsigned(length) ||
      !ioIn.Bytes(length, payload)) {
    return Status::BadInput("truncated frame");
  }
  oFrame.payload.assign(payload);
  return Status();
}

// A frame of iVersion; its seal, when sealed, is skipped, not checked.
Expected<SessionFrame> DecodeBody(std::string_view iBytes, std::uint8_t iVersion) {
  Reader in(iBytes);
  SessionFrame frame;
  if (Status read = ReadBody(in, iVersion, frame); !read) return read;
  const bool sealed = iVersion >= SessionFrame::kFirstSealedFormat;
  if (sealed && in.Left() != kMacBytes && in.Left() != kSignatureBytes) {
    return Status::BadInput(in.Left() < kMacBytes ? "truncated frame" : "bytes after the frame");
  }
  if (!sealed && in.Left() != 0) {
    return Status::BadInput("bytes after the frame");
  }
  if (frame.parts == 0 || frame.part >= frame.parts) {
    return Status::BadInput("bad part numbering");
  }
  if (frame.coReview.empty() || frame.sender.empty()) {
    return Status::BadInput("frame without co-review or sender");
  }
  if (frame.kind == FrameKind::Message && frame.messenger.empty()) {
    return Status::BadInput("message frame without messenger");
  }
  if (frame.kind == FrameKind::Batch && (frame.parts != 1 || !frame.messenger.empty())) {
    return Status::BadInput("a batch is one part, without messenger");
  }
  return frame;
}

// The bytes of a frame before its seal, when they are exactly a frame and a
// seal of iSealBytes.
std::optional<std::string_view> BodyBefore(std::string_view iBytes, std::size_t iSealBytes) {
  Reader in(iBytes);
  SessionFrame frame;
  if (!ReadBody(in, SessionFrame::kFormatVersion, frame) || in.Left() != iSealBytes)
    return std::nullopt;
  return iBytes.substr(0, iBytes.size() - iSealBytes);
}

// The typed records that a record carries decode whole: a record with one
// that does not is as malformed as one whose own fields do not.
Status CheckTypedRecords(const ControlRecord& iRecord) {
  Status checked;
  if (iRecord.type == ControlType::Request) checked = DecodeRequest(iRecord.text).GetStatus();
  if (iRecord.type == ControlType::Answer) checked = DecodeAnswer(iRecord.text).GetStatus();
  if (iRecord.type == ControlType::Welcome) checked = DecodeSetup(iRecord.text).GetStatus();
  for (const WindowRecord& window : iRecord.windows)
    if (checked && !window.definition.empty())
      checked = DecodeSharedDocument(window.definition).GetStatus();
  return checked;
}

bool Unsealed(std::uint8_t iVersion) {
  return iVersion != 0 && iVersion < SessionFrame::kFirstSealedFormat;
}

}  // namespace

std::string EncodeFrameBody(const SessionFrame& iFrame) {
  return EncodeBody(iFrame, SessionFrame::kFormatVersion);
}

void FrameSeal::Append(std::string& ioFrame) const {
  if (_signer) {
    const Signature signature = _signer->Sign(ioFrame);
    ioFrame.append(reinterpret_cast<const char*>(signature.data()), signature.size());
  } else {
    const Mac mac = ComputeMac(_key, ioFrame);
    ioFrame.append(reinterpret_cast<const char*>(mac.data()), mac.size());
  }
}

std::string EncodeFrame(const SessionFrame& iFrame, const FrameSeal& iSeal) {
  std::string bytes = EncodeFrameBody(iFrame);
  iSeal.Append(bytes);
  return bytes;
}

std::string EncodeFrame(const SessionFrame& iFrame, const FrameKey& iKey) {
  return EncodeFrame(iFrame, FrameSeal(iKey));
}

Expected<SessionFrame> DecodeFrame(std::string_view iBytes) {
  return DecodeBody(iBytes, SessionFrame::kFormatVersion);
}

bool FrameAuthentic(std::string_view iBytes, const FrameKey& iKey) {
  const std::optional<std::string_view> body = BodyBefore(iBytes, kMacBytes);
  return body && MacMatches(iKey, *body, iBytes.substr(body->size()));
}

bool FrameSigned(std::string_view iBytes, const VerifyKey& iKey) {
  const std::optional<std::string_view> body = BodyBefore(iBytes, kSignatureBytes);
  return body && iKey.Verifies(*body, iBytes.substr(body->size()));
}

std::optional<std::uint8_t> FrameFormatVersion(std::string_view iBytes) {
  if (iBytes.size() <= sizeof kMagic || std::memcmp(iBytes.data(), kMagic, sizeof kMagic) != 0)
    return std::nullopt;
  return static_cast<std::uint8_t>(iBytes[sizeof kMagic]);
}

std::string EncodeUnsealedFrame(const SessionFrame& iFrame, std::uint8_t iVersion) {
  if (!Unsealed(iVersion)) throw std::invalid_argument("not a format before frames were sealed");
  return EncodeBody(iFrame, iVersion);
}

Expected<SessionFrame> DecodeUnsealedFrame(std::string_view iBytes, std::uint8_t iVersion) {
  if (!Unsealed(iVersion)) return Status::BadInput("not a format before frames were sealed");
  return DecodeBody(iBytes, iVersion);
}

std::size_t FrameOverhead(const SessionFrame& iFrame, std::size_t iSealBytes) {
  return sizeof kMagic + 1 + 1 + 2 + iFrame.coReview.size() + 2 + iFrame.sender.size() + 8 + 8 + 4 +
         4 + 2 + iFrame.messenger.size() + 4 + iSealBytes;
}

std::vector<std::string> SplitIntoFrameBodies(const SessionFrame& iWhole, std::size_t iMaxBytes,
                                              std::size_t iSealBytes) {
  const std::size_t overhead = FrameOverhead(iWhole, iSealBytes);
  const std::size_t room = iMaxBytes > overhead ? iMaxBytes - overhead : 1;
  const std::size_t size = iWhole.payload.size();
  const auto parts = static_cast<std::uint32_t>(size == 0 ? 1 : (size + room - 1) / room);
  std::vector<std::string> bodies;
  bodies.reserve(parts);
  SessionFrame piece = iWhole;
  piece.parts = parts;
  for (std::uint32_t part = 0; part < parts; ++part) {
    piece.part = part;
    piece.payload = iWhole.payload.substr(std::size_t{part} * room, room);
    bodies.push_back(EncodeFrameBody(piece));
  }
  return bodies;
}

std::vector<std::string> SplitIntoFrames(const SessionFrame& iWhole, std::size_t iMaxBytes,
                                         const FrameSeal& iSeal) {
  std::vector<std::string> frames = SplitIntoFrameBodies(iWhole, iMaxBytes, iSeal.Bytes());
  for (std::string& bytes : frames) iSeal.Append(bytes);
  return frames;
}

std::size_t BatchEntryBytes(const SessionFrame& iEntry) {
  return 1 + 2 + iEntry.messenger.size() + 4 + iEntry.payload.size();
}

void AppendToBatch(std::string& ioPayload, const SessionFrame& iEntry) {
  Writer out;
  out.U8(static_cast<std::uint8_t>(iEntry.kind));
  out.Name(iEntry.messenger);
  out.Text(iEntry.payload);
  ioPayload.append(out.Take());
}

Expected<std::vector<SessionFrame>> Unbatch(const SessionFrame& iBatch) {
  Reader in(iBatch.payload);
  std::vector<SessionFrame> entries;
  while (in.Left() > 0) {
    SessionFrame entry;
    std::uint8_t kind = 0;
    if (!in.Unsigned(kind) || !in.Name(entry.messenger, kName) || !in.Text(entry.payload))
      return Status::BadInput("truncated batch");
    if (kind == static_cast<std::uint8_t>(FrameKind::Message)
            ? entry.messenger.empty()
            : kind != static_cast<std::uint8_t>(FrameKind::Control))
      return Status::BadInput("a batch entry that is neither a message nor a record");
    entry.kind = static_cast<FrameKind>(kind);
    entry.coReview = iBatch.coReview;
    entry.sender = iBatch.sender;
    entry.epoch = iBatch.epoch;
    entry.sequence = iBatch.sequence + entries.size();
    entries.push_back(std::move(entry));
  }
  if (entries.empty()) return Status::BadInput("an empty batch");
  return entries;
}

void FrameAssembler::Erase(std::map<std::string, Partial, std::less<>>::iterator iAt) {
  _held -= iAt->second.frame.payload.size();
  _partial.erase(iAt);
}

void FrameAssembler::Forget(std::string_view iSender) {
  if (auto it = _partial.find(iSender); it != _partial.end()) Erase(it);
}

void FrameAssembler::Expire(Clock::time_point iNow) {
  for (auto it = _partial.begin(); it != _partial.end();) {
    auto next = std::next(it);
    if (iNow - it->second.last > _limits.idle) {
      ++_overLimit;
      Erase(it);
    }
    it = next;
  }
}

std::optional<SessionFrame> FrameAssembler::Add(SessionFrame iFrame, Clock::time_point iNow) {
  if (iFrame.parts == 1) {
    if (auto it = _partial.find(iFrame.sender); it != _partial.end()) {
      ++_dropped;
      Erase(it);
    }
    return iFrame;
  }
  auto it = _partial.find(iFrame.sender);
  if (iFrame.part == 0 && it != _partial.end()) {
    ++_dropped;
    Erase(it);
    it = _partial.end();
  }
  Partial* gathered = it == _partial.end() ? nullptr : &it->second;
  const bool follows =
      iFrame.part == 0 ||
      (gathered && gathered->frame.sequence == iFrame.sequence &&
       gathered->frame.epoch == iFrame.epoch && gathered->frame.parts == iFrame.parts &&
       gathered->frame.part + 1 == iFrame.part && gathered->frame.kind == iFrame.kind &&
       gathered->frame.messenger == iFrame.messenger);
  if (!follows) {
    if (gathered) Erase(it);
    ++_dropped;
    return std::nullopt;
  }
  const std::size_t before = gathered ? gathered->frame.payload.size() : 0;
  if (before + iFrame.payload.size() > _limits.perSender ||
      _held + iFrame.payload.size() > _limits.total) {
    if (gathered) Erase(it);
    ++_overLimit;
    return std::nullopt;
  }
  _held += iFrame.payload.size();
  if (!gathered) {
    std::string sender = iFrame.sender;
    _partial.emplace(std::move(sender), Partial{std::move(iFrame), iNow});
    return std::nullopt;
  }
  gathered->frame.payload += iFrame.payload;
  gathered->frame.part = iFrame.part;
  gathered->last = iNow;
  if (iFrame.part + 1 < iFrame.parts) return std::nullopt;
  SessionFrame whole = std::move(gathered->frame);
  _held -= whole.payload.size();
  _partial.erase(it);
  whole.part = 0;
  whole.parts = 1;
  return whole;
}

std::string EncodeControl(const ControlRecord& iRecord, std::uint8_t iVersion) {
  Writer out;
  out.U8(static_cast<std::uint8_t>(iRecord.type));
  out.Name(iRecord.to);
  out.Name(iRecord.client);
  out.Name(iRecord.name);
  out.U64(iRecord.token);
  if (iVersion >= SessionFrame::kFirstSealedFormat) out.U64(iRecord.beat);
  out.U8(iRecord.active ? 1 : 0);
  out.Text(iRecord.text);
  if (iVersion >= SessionFrame::kFirstSealedFormat) out.Name(iRecord.key);
  out.U32(static_cast<std::uint32_t>(iRecord.windows.size()));
  for (const WindowRecord& window : iRecord.windows) {
    out.Text(window.document);
    out.Text(window.name);
    out.U32(static_cast<std::uint32_t>(window.id));
    out.U8(window.current ? 1 : 0);
    if (iVersion >= kFirstDigestFormat) out.Name(window.digest);
    if (iVersion >= SessionFrame::kFirstSealedFormat) out.Text(window.definition);
  }
  return out.Take();
}

Expected<ControlRecord> DecodeControl(std::string_view iBytes, std::uint8_t iVersion) {
  Reader in(iBytes);
  ControlRecord record;
  std::uint8_t type = 0;
  std::uint8_t active = 0;
  std::uint32_t windows = 0;
  const bool sealed = iVersion >= SessionFrame::kFirstSealedFormat;
  const ControlType last = iVersion >= kFirstRosterFormat   ? ControlType::Roster
                           : iVersion >= kFirstDigestFormat ? ControlType::View
                                                            : ControlType::Bye;
  if (!in.Unsigned(type) || type < static_cast<std::uint8_t>(ControlType::Alive) ||
      type > static_cast<std::uint8_t>(last)) {
    return Status::BadInput("unknown control record");
  }
  record.type = static_cast<ControlType>(type);
  if (!in.Name(record.to, kName) || !in.Name(record.client, kName) ||
      !in.Name(record.name, kName) || !in.Unsigned(record.token) ||
      (sealed && !in.Unsigned(record.beat)) || !in.Unsigned(active) || active > 1 ||
      !in.Text(record.text) || (sealed && !in.Name(record.key, kName)) || !in.Unsigned(windows)) {
    return Status::BadInput("truncated control record");
  }
  record.active = active == 1;
  // The least a window takes: a count beyond what is left is a lie.
  const std::size_t leastWindow =
      4 + 4 + 4 + 1 + (iVersion >= kFirstDigestFormat ? 2 : 0) + (sealed ? 4 : 0);
  if (windows > in.Left() / leastWindow) {
    return Status::BadInput("truncated control record");
  }
  for (std::uint32_t i = 0; i < windows; ++i) {
    WindowRecord window;
    std::uint32_t id = 0;
    std::uint8_t current = 0;
    if (!in.Text(window.document) || !in.Text(window.name) || !in.Unsigned(id) ||
        !in.Unsigned(current) || current > 1 ||
        (iVersion >= kFirstDigestFormat && !in.Name(window.digest, kName)) ||
        (sealed && !in.Text(window.definition))) {
      return Status::BadInput("truncated control record");
    }
    window.id = static_cast<std::int32_t>(id);
    window.current = current == 1;
    record.windows.push_back(std::move(window));
  }
  if (in.Left() != 0) {
    return Status::BadInput("bytes after the control record");
  }
  if (iVersion >= kFirstTypedFormat)
    if (Status typed = CheckTypedRecords(record); !typed) return typed;
  return record;
}

std::string HelloTag(const FrameKey& iHelloKey, const SessionFrame& iFrame,
                     const ControlRecord& iHello) {
  ControlRecord untagged = iHello;
  untagged.text.clear();
  SessionFrame frame = iFrame;
  frame.payload = EncodeControl(untagged);
  const Mac tag = ComputeMac(iHelloKey, EncodeBody(frame, SessionFrame::kFormatVersion));
  return std::string(reinterpret_cast<const char*>(tag.data()), tag.size());
}

}  // namespace vel
