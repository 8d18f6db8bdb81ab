#include "vel/service/ReviewRecords.h"

#include <climits>

#include "WireCodec.h"

namespace vel {
namespace {

using wire::Reader;
using wire::Writer;

// The least bytes of an item of a list: a text's count.
constexpr std::size_t kLeastText = 4;

void Optional(Writer& ioOut, const std::optional<std::string>& iText) {
  ioOut.Bool(iText.has_value());
  if (iText) ioOut.Text(*iText);
}

void Texts(Writer& ioOut, const std::vector<std::string>& iTexts) {
  ioOut.U32(static_cast<std::uint32_t>(iTexts.size()));
  for (const std::string& text : iTexts) ioOut.Text(text);
}

void Signed(Writer& ioOut, long iValue) {
  ioOut.U64(static_cast<std::uint64_t>(iValue));
}

void Int(Writer& ioOut, std::int32_t iValue) {
  ioOut.U32(static_cast<std::uint32_t>(iValue));
}

bool Optional(Reader& ioIn, std::optional<std::string>& oText) {
  bool present = false;
  if (!ioIn.Bool(present)) return false;
  if (!present) return true;
  oText.emplace();
  return ioIn.Text(*oText);
}

bool Texts(Reader& ioIn, std::vector<std::string>& oTexts) {
  std::uint32_t count = 0;
  if (!ioIn.Count(count, kLeastText)) return false;
  oTexts.resize(count);
  for (std::string& text : oTexts)
    if (!ioIn.Text(text)) return false;
  return true;
}

// A long of this side (32 bits in a browser) that the other side wrote as 64.
bool Signed(Reader& ioIn, long& oValue) {
  std::uint64_t bits = 0;
  if (!ioIn.Unsigned(bits)) return false;
  const auto value = static_cast<std::int64_t>(bits);
  if (value < LONG_MIN || value > LONG_MAX) return false;
  oValue = static_cast<long>(value);
  return true;
}

bool Int(Reader& ioIn, std::int32_t& oValue) {
  std::uint32_t bits = 0;
  if (!ioIn.Unsigned(bits)) return false;
  oValue = static_cast<std::int32_t>(bits);
  return true;
}

void Participant(Writer& ioOut, const ParticipantState& iState) {
  ioOut.Text(iState.name);
  ioOut.Text(iState.role);
  ioOut.U32(static_cast<std::uint32_t>(iState.windows.size()));
  for (const WindowState& window : iState.windows) {
    ioOut.Text(window.name);
    ioOut.Text(window.document);
    Int(ioOut, window.id);
    ioOut.Bool(window.isPrivate);
  }
  Optional(ioOut, iState.currentWindow);
  Texts(ioOut, iState.selection);
  ioOut.Text(iState.uiActive);
  ioOut.Text(iState.workbench);
  ioOut.Text(iState.workshop);
  Int(ioOut, iState.activateCommands);
  ioOut.U32(static_cast<std::uint32_t>(iState.notices.size()));
  for (const Notice& notice : iState.notices) {
    ioOut.Text(notice.dialog);
    ioOut.Text(notice.title);
    ioOut.Text(notice.message);
  }
  ioOut.U32(static_cast<std::uint32_t>(iState.modesInForce.size()));
  for (const unsigned int mode : iState.modesInForce) ioOut.U32(mode);
  Signed(ioOut, iState.sent);
  Signed(ioOut, iState.received);
  ioOut.Bool(iState.following);
  ioOut.U32(static_cast<std::uint32_t>(iState.cameras.size()));
  for (const CameraState& camera : iState.cameras) {
    ioOut.Text(camera.window);
    ioOut.Text(camera.camera);
  }
  const SessionCounters& counters = iState.counters;
  for (const long count :
       {counters.malformed, counters.foreign, counters.forged, counters.stale, counters.gaps,
        counters.brokenParts, counters.overLimit, counters.overflow, counters.resyncs,
        counters.publishFailures, counters.framesSent})
    Signed(ioOut, count);
}

bool Participant(Reader& ioIn, ParticipantState& oState) {
  std::uint32_t count = 0;
  if (!ioIn.Text(oState.name) || !ioIn.Text(oState.role) || !ioIn.Count(count, 4 + 4 + 4 + 1))
    return false;
  oState.windows.resize(count);
  for (WindowState& window : oState.windows) {
    std::int32_t id = 0;
    if (!ioIn.Text(window.name) || !ioIn.Text(window.document) || !Int(ioIn, id) ||
        !ioIn.Bool(window.isPrivate))
      return false;
    window.id = id;
  }
  std::int32_t activate = 0;
  if (!Optional(ioIn, oState.currentWindow) || !Texts(ioIn, oState.selection) ||
      !ioIn.Text(oState.uiActive) || !ioIn.Text(oState.workbench) || !ioIn.Text(oState.workshop) ||
      !Int(ioIn, activate) || !ioIn.Count(count, 3 * kLeastText))
    return false;
  oState.activateCommands = activate;
  oState.notices.resize(count);
  for (Notice& notice : oState.notices)
    if (!ioIn.Text(notice.dialog) || !ioIn.Text(notice.title) || !ioIn.Text(notice.message))
      return false;
  if (!ioIn.Count(count, 4)) return false;
  oState.modesInForce.resize(count);
  for (unsigned int& mode : oState.modesInForce) {
    std::uint32_t bits = 0;
    if (!ioIn.Unsigned(bits)) return false;
    mode = bits;
  }
  if (!Signed(ioIn, oState.sent) || !Signed(ioIn, oState.received) ||
      !ioIn.Bool(oState.following) || !ioIn.Count(count, 2 * kLeastText))
    return false;
  oState.cameras.resize(count);
  for (CameraState& camera : oState.cameras)
    if (!ioIn.Text(camera.window) || !ioIn.Text(camera.camera)) return false;
  SessionCounters& counters = oState.counters;
  for (long* field :
       {&counters.malformed, &counters.foreign, &counters.forged, &counters.stale, &counters.gaps,
        &counters.brokenParts, &counters.overLimit, &counters.overflow, &counters.resyncs,
        &counters.publishFailures, &counters.framesSent})
    if (!Signed(ioIn, *field)) return false;
  return true;
}

void Definition(Writer& ioOut, const DocumentDefinition& iDefinition) {
  ioOut.Text(iDefinition.name);
  ioOut.Text(iDefinition.kind);
  Texts(ioOut, iDefinition.entities);
  ioOut.Text(iDefinition.digest);
  ioOut.Text(iDefinition.file);
}

bool Definition(Reader& ioIn, DocumentDefinition& oDefinition) {
  return ioIn.Text(oDefinition.name) && ioIn.Text(oDefinition.kind) &&
         Texts(ioIn, oDefinition.entities) && ioIn.Text(oDefinition.digest) &&
         ioIn.Text(oDefinition.file);
}

// Decodes a record whole: iRead takes its fields from the reader, and what
// is left after them is refused.
template <class Record, class Read>
Expected<Record> DecodeWhole(std::string_view iBytes, const char* iWhat, Read iRead) {
  if (iBytes.size() > kMaxReviewRecord)
    return Status::BadInput(std::string("an oversize ") + iWhat);
  Reader in(iBytes);
  Record record;
  if (!iRead(in, record)) return Status::BadInput(std::string("a truncated ") + iWhat);
  if (in.Left() != 0) return Status::BadInput(std::string("bytes after the ") + iWhat);
  return record;
}

}  // namespace

std::string EncodeRequest(const ReviewRequest& iRequest) {
  Writer out;
  out.U8(static_cast<std::uint8_t>(iRequest.kind));
  switch (iRequest.kind) {
    case RequestKind::Settle:
      break;
    case RequestKind::Report:
      out.Bool(iRequest.trace);
      break;
    case RequestKind::Check:
    case RequestKind::Act:
      out.Text(iRequest.command);
      break;
    case RequestKind::Set:
      out.Text(iRequest.variable);
      Optional(out, iRequest.value);
      break;
    case RequestKind::ProjectLevel:
      Int(out, iRequest.level);
      break;
    case RequestKind::Workshops:
      Texts(out, iRequest.names);
      break;
  }
  return out.Take();
}

Expected<ReviewRequest> DecodeRequest(std::string_view iBytes) {
  return DecodeWhole<ReviewRequest>(iBytes, "request", [](Reader& ioIn, ReviewRequest& oRequest) {
    std::uint8_t kind = 0;
    if (!ioIn.Unsigned(kind) || kind < static_cast<std::uint8_t>(RequestKind::Settle) ||
        kind > static_cast<std::uint8_t>(RequestKind::Workshops))
      return false;
    oRequest.kind = static_cast<RequestKind>(kind);
    switch (oRequest.kind) {
      case RequestKind::Settle:
        return true;
      case RequestKind::Report:
        return ioIn.Bool(oRequest.trace);
      case RequestKind::Check:
      case RequestKind::Act:
        return ioIn.Text(oRequest.command);
      case RequestKind::Set:
        return ioIn.Text(oRequest.variable) && Optional(ioIn, oRequest.value);
      case RequestKind::ProjectLevel:
        return Int(ioIn, oRequest.level);
      case RequestKind::Workshops:
        return Texts(ioIn, oRequest.names);
    }
    return false;
  });
}

std::string EncodeAnswer(const ReviewAnswer& iAnswer) {
  Writer out;
  Optional(out, iAnswer.error);
  out.Bool(iAnswer.state.has_value());
  if (iAnswer.state) Participant(out, *iAnswer.state);
  Texts(out, iAnswer.trace);
  Texts(out, iAnswer.notes);
  return out.Take();
}

Expected<ReviewAnswer> DecodeAnswer(std::string_view iBytes) {
  return DecodeWhole<ReviewAnswer>(iBytes, "answer", [](Reader& ioIn, ReviewAnswer& oAnswer) {
    bool stated = false;
    if (!Optional(ioIn, oAnswer.error) || !ioIn.Bool(stated)) return false;
    if (stated && !Participant(ioIn, oAnswer.state.emplace())) return false;
    return Texts(ioIn, oAnswer.trace) && Texts(ioIn, oAnswer.notes);
  });
}

std::string EncodeSetup(const ReviewSetup& iSetup) {
  if (iSetup == ReviewSetup()) return "";
  Writer out;
  out.U32(static_cast<std::uint32_t>(iSetup.variables.size()));
  for (const auto& [name, value] : iSetup.variables) {
    out.Text(name);
    Optional(out, value);
  }
  out.Bool(iSetup.projectLevel.has_value());
  if (iSetup.projectLevel) Int(out, *iSetup.projectLevel);
  Texts(out, iSetup.workshops);
  return out.Take();
}

Expected<ReviewSetup> DecodeSetup(std::string_view iBytes) {
  if (iBytes.empty()) return ReviewSetup();
  return DecodeWhole<ReviewSetup>(iBytes, "setup", [](Reader& ioIn, ReviewSetup& oSetup) {
    std::uint32_t count = 0;
    if (!ioIn.Count(count, kLeastText + 1)) return false;
    oSetup.variables.resize(count);
    for (auto& [name, value] : oSetup.variables)
      if (!ioIn.Text(name) || !Optional(ioIn, value)) return false;
    bool leveled = false;
    if (!ioIn.Bool(leveled)) return false;
    if (leveled && !Int(ioIn, oSetup.projectLevel.emplace())) return false;
    return Texts(ioIn, oSetup.workshops);
  });
}

std::string EncodeSharedDocument(const SharedDocument& iDocument) {
  Writer out;
  Definition(out, iDocument.definition);
  out.Bool(iDocument.model.has_value());
  if (iDocument.model) {
    out.Text(iDocument.model->sha256);
    out.Text(iDocument.model->file);
  }
  return out.Take();
}

Expected<SharedDocument> DecodeSharedDocument(std::string_view iBytes) {
  return DecodeWhole<SharedDocument>(
      iBytes, "shared document", [](Reader& ioIn, SharedDocument& oDocument) {
        bool modeled = false;
        if (!Definition(ioIn, oDocument.definition) || !ioIn.Bool(modeled)) return false;
        if (!modeled) return true;
        WebModel& model = oDocument.model.emplace();
        return ioIn.Text(model.sha256) && ioIn.Text(model.file);
      });
}

std::string EncodeDocuments(const std::vector<DocumentDefinition>& iDocuments) {
  Writer out;
  out.U32(static_cast<std::uint32_t>(iDocuments.size()));
  for (const DocumentDefinition& definition : iDocuments) Definition(out, definition);
  return out.Take();
}

Expected<std::vector<DocumentDefinition>> DecodeDocuments(std::string_view iBytes) {
  using Documents = std::vector<DocumentDefinition>;
  return DecodeWhole<Documents>(iBytes, "list of documents", [](Reader& ioIn, Documents& oList) {
    std::uint32_t count = 0;
    if (!ioIn.Count(count, 3 * kLeastText + 4 + kLeastText)) return false;
    oList.resize(count);
    for (DocumentDefinition& definition : oList)
      if (!Definition(ioIn, definition)) return false;
    return true;
  });
}

}  // namespace vel
