#include "vel/frame/Participant.h"

#include <utility>

#include "vel/VELFrmEditor.h"

namespace vel {
namespace {

// What was handed over for destruction while no frame was there to take it.
struct Frameless {
  std::vector<VELVar<VELBaseUnknown>> objects;
  ~Frameless() {
    while (!objects.empty()) std::exchange(objects, {}).clear();
  }
};
Frameless& FramelessGarbage() {
  static Frameless garbage;
  return garbage;
}
}  // namespace

Participant* Participant::_current = nullptr;
bool Participant::_framelessHandedOver = false;

Participant::Participant(std::string iName, const DocumentLibrary& iLibrary)
    : _name(std::move(iName)),
      _library(iLibrary),
      _frame(new VELApplicationFrame(*this)),
      _layout(new VELFrmLayout(*this)),
      _context(*this),
      _layoutServices(new VELAfrFrameLayoutServices()),
      _bus(new VELEventSubscriber()) {
  DefineDefaultHeaders();
}

Participant::~Participant() {
  CurrentParticipantScope scope(this);
  CollectGarbage();
  // The windows and their editors first, the frame last.
  _layout = {};
  _layoutServices = {};
  _bus = {};
  _frame = {};
  _coReview = {};
  if (_current == this) _current = nullptr;
}

void Participant::DefineDefaultHeaders() {
  // Observers follow the leader: they may neither close, save nor edit while
  // the observer mode is in force. The leader keeps every command.
  constexpr unsigned kObserver = 256;
  AddHeader("FileOpen", nullptr);
  AddHeader("FileClose", [this] { Layout().CloseWindow(Layout().GetCurrentWindow()); },
            {{kObserver, 0}});
  AddHeader("FileSave", nullptr, {{kObserver, 0}});
  AddHeader("EditObject", nullptr, {{kObserver, 0}});
  AddHeader("ActivateObject", nullptr, {{kObserver, 0}});
}

void Participant::AddHeader(std::string iName, std::function<void()> iCommand,
                            const std::map<unsigned int, int>& iRestrictions) {
  auto header = std::make_unique<VELCommandHeader>(*this, iName, std::move(iCommand));
  for (const auto& [mode, state] : iRestrictions) header->SetAvailability(mode, state);
  _headers.insert_or_assign(std::move(iName), std::move(header));
}

VELCommandHeader* Participant::FindHeader(std::string_view iName) {
  auto it = _headers.find(iName);
  return it == _headers.end() ? nullptr : it->second.get();
}

std::vector<std::string> Participant::HeaderNames() const {
  std::vector<std::string> names;
  names.reserve(_headers.size());
  for (const auto& [name, header] : _headers) names.push_back(name);
  return names;
}

Document* Participant::LoadDocument(std::string_view iName) {
  if (Document* loaded = FindLoadedDocument(iName)) return loaded;
  const DocumentDefinition* definition = _library.Find(iName);
  if (!definition) return nullptr;
  auto document = std::make_unique<Document>(*definition);
  Document* result = document.get();
  _documents.emplace(definition->name, std::move(document));
  return result;
}

Document* Participant::FindLoadedDocument(std::string_view iName) {
  auto it = _documents.find(iName);
  return it == _documents.end() ? nullptr : it->second.get();
}

Entity* Participant::ResolveOpenEntity(std::string_view iIdentifier) {
  Document* document = FindLoadedDocument(iIdentifier.substr(0, iIdentifier.find('/')));
  if (!document || !Layout().IsOpen(*document)) return nullptr;
  return document->Resolve(iIdentifier);
}

void Participant::Send(std::string_view iMessenger, std::string_view iBytes) {
  ++_record.messagesSent;
  if (_record.recordSentMessages)
    _record.sent.push_back({std::string(iMessenger), std::string(iBytes)});
  if (_outbox) _outbox(iMessenger, iBytes);
}

void Participant::SetNoticeListener(std::function<void(const Notice&)> iListener) {
  _noticeListener = std::move(iListener);
}

void Participant::ShowNotice(Notice iNotice) {
  _record.notices.push_back(std::move(iNotice));
  if (_noticeListener) _noticeListener(_record.notices.back());
}

void Participant::DestroyLater(VELBaseUnknown* iObject) {
  if (iObject) _destroyLater.emplace_back(iObject);
}

void Participant::DestroyLaterWithoutFrame(VELBaseUnknown* iObject) {
  if (!iObject) return;
  FramelessGarbage().objects.emplace_back(iObject);
  _framelessHandedOver = true;
}

void Participant::CollectAllGarbage() {
  // A destruction may hand over more: until none is left.
  Frameless& frameless = FramelessGarbage();
  _framelessHandedOver = false;
  while (!_destroyLater.empty() || !frameless.objects.empty()) {
    std::exchange(_destroyLater, {}).clear();
    std::exchange(FramelessGarbage().objects, {}).clear();
  }
}

}  // namespace vel
