#include "collab/BinaryStreamer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>
#include <string>

#include "collab/Wire.h"
#include "objectmodel/Allocator.h"
#include "objectmodel/PlatformMeta.h"
#include "vel/run/Document.h"
#include "vel/run/Participant.h"

namespace vel::detail {

VEL_DEFINE_PLATFORM_CLASS(BinaryStreamer, VELIBBStreamer)

namespace {

// Parked streamers: as many as messages are composed or read at once, which
// is one or two; a few more are destroyed on their last release.
constexpr std::size_t kParked = 4;
// What a parked streamer keeps of a large message's room.
constexpr std::size_t kKeptBytes = std::size_t{64} << 10;
constexpr std::size_t kKeptPaths = 4096;

std::vector<BinaryStreamer*>& Parked() {
  // Never destroyed: a streamer may be released while statics go.
  static auto* parked = [] {
    auto* made = new std::vector<BinaryStreamer*>();
    made->reserve(kParked);
    return made;
  }();
  return *parked;
}

void PutU8(char*& ioAt, std::uint8_t iValue) {
  *ioAt++ = static_cast<char>(iValue);
}

void PutU32(char*& ioAt, std::uint32_t iValue) {
  ioAt[0] = static_cast<char>(iValue);
  ioAt[1] = static_cast<char>(iValue >> 8);
  ioAt[2] = static_cast<char>(iValue >> 16);
  ioAt[3] = static_cast<char>(iValue >> 24);
  ioAt += 4;
}

// The length of the entity's identifier ("Doc/Body/Pad"), and the identifier
// written at ioAt, back to front, as Entity::Identifier makes it.
std::size_t IdentifierSize(const Entity& iEntity) {
  std::size_t size = iEntity.Name().size();
  for (const Entity* above = iEntity.Parent(); above; above = above->Parent())
    size += above->Name().size() + 1;
  return size;
}

void PutIdentifier(char*& ioAt, const Entity& iEntity, std::size_t iSize) {
  char* end = ioAt + iSize;
  for (const Entity* entity = &iEntity; entity; entity = entity->Parent()) {
    const std::string& name = entity->Name();
    end -= name.size();
    std::memcpy(end, name.data(), name.size());
    if (end > ioAt) *--end = '/';
  }
  ioAt += iSize;
}

}  // namespace

BinaryStreamer* BinaryStreamer::Take() {
  std::vector<BinaryStreamer*>& parked = Parked();
  if (parked.empty()) return new (std::nothrow) BinaryStreamer();
  if (AllocationFails()) return nullptr;
  BinaryStreamer* streamer = parked.back();
  parked.pop_back();
  CountParked(-1);
  return streamer;
}

ULONG BinaryStreamer::Release() {
  std::vector<BinaryStreamer*>& parked = Parked();
  if (GetRefCount() != 1 || parked.size() >= kParked) return VELIBBStreamer::Release();
  Recycle();
  // The pool keeps the last reference.
  parked.push_back(this);
  CountParked(1);
  return 0;
}

void BinaryStreamer::Recycle() {
  ReleaseCreated();
  if (_created.capacity() > kKeptPaths) decltype(_created)().swap(_created);
  _out.Reset(kKeptBytes);
  _streaming = false;
  _in = nullptr;
  _inLength = 0;
  _position = 0;
  _unstreaming = false;
  _sharedDocument = nullptr;
  _sharedAnswer = false;
}

BinaryStreamer::~BinaryStreamer() {
  ReleaseCreated();
}

HRESULT BinaryStreamer::BeginStream() {
  if (const HRESULT fault = Fault("BeginStream"); FAILED(fault)) return fault;
  _out.Clear();
  _streaming = true;
  return S_OK;
}

HRESULT BinaryStreamer::StreamInt(int iValue) {
  if (!_streaming) return E_UNEXPECTED;
  if (const HRESULT fault = Fault("StreamInt"); FAILED(fault)) return fault;
  if (!_out.Reserve(1 + 4)) return E_OUTOFMEMORY;
  char* at = _out.Extend(1 + 4);
  PutU8(at, wire::kInt);
  PutU32(at, static_cast<std::uint32_t>(iValue));
  return S_OK;
}

HRESULT BinaryStreamer::StreamString(const char* iText) {
  if (!_streaming) return E_UNEXPECTED;
  if (const HRESULT fault = Fault("StreamString"); FAILED(fault)) return fault;
  const char* text = iText ? iText : "";
  const std::size_t length = std::strlen(text) + 1;
  if (length > UINT32_MAX || !_out.Reserve(1 + 4 + length)) return E_OUTOFMEMORY;
  char* at = _out.Extend(1 + 4 + length);
  PutU8(at, wire::kString);
  PutU32(at, static_cast<std::uint32_t>(length));
  std::memcpy(at, text, length);
  return S_OK;
}

char* BinaryStreamer::EndStream(int& oLength) {
  oLength = 0;
  if (!_streaming) return nullptr;
  _streaming = false;
  if (FAILED(Fault("EndStream"))) return nullptr;
  oLength = static_cast<int>(_out.Size());
  return _out.Data();
}

HRESULT BinaryStreamer::ReleaseStreamBuffer() {
  _out.Clear();
  _streaming = false;
  return Fault("ReleaseStreamBuffer");
}

bool BinaryStreamer::IsShared(const VELPathElement& iPath, Participant* iSender) {
  if (!iSender) return false;
  for (const Entity* entity : iPath.Chain()) {
    const Document* document = &entity->OwnerDocument();
    if (document != _sharedDocument) {
      _sharedDocument = document;
      _sharedAnswer = iSender->Layout().IsShared(*document);
    }
    if (!_sharedAnswer) return false;
  }
  return true;
}

bool BinaryStreamer::Withheld(const VELPathElement* iPath, Participant* iSender) {
  return iPath && iPath->GetSize() > 0 && !IsShared(*iPath, iSender);
}

// An entity whose parent was written just before it is written by its name
// alone; any other by its identifier.
std::size_t BinaryStreamer::PathBodySize(const VELPathElement* iPath, bool iWithheld) {
  std::size_t size = wire::kMinPathBody;
  if (!iPath || iWithheld) return size;
  const Entity* previous = nullptr;
  for (const Entity* entity : iPath->Chain()) {
    const bool child = previous && entity->Parent() == previous;
    size += wire::kMinEntity + (child ? entity->Name().size() : IdentifierSize(*entity));
    previous = entity;
  }
  return size;
}

void BinaryStreamer::WritePathBody(char*& ioAt, const VELPathElement* iPath, bool iWithheld) {
  if (iWithheld) {
    PutU8(ioAt, wire::kWithheld);
    PutU32(ioAt, 0);
    return;
  }
  PutU8(ioAt, 0);
  PutU32(ioAt, static_cast<std::uint32_t>(iPath ? iPath->GetSize() : 0));
  if (!iPath) return;
  const Entity* previous = nullptr;
  for (const Entity* entity : iPath->Chain()) {
    if (previous && entity->Parent() == previous) {
      const std::string& name = entity->Name();
      PutU8(ioAt, wire::kChild);
      PutU32(ioAt, static_cast<std::uint32_t>(name.size()));
      std::memcpy(ioAt, name.data(), name.size());
      ioAt += name.size();
    } else {
      const std::size_t size = IdentifierSize(*entity);
      PutU8(ioAt, wire::kIdentifier);
      PutU32(ioAt, static_cast<std::uint32_t>(size));
      PutIdentifier(ioAt, *entity, size);
    }
    previous = entity;
  }
}

HRESULT BinaryStreamer::StreamPath(const VELPathElement& iPath, Participant* iSender) {
  if (!_streaming) return E_UNEXPECTED;
  if (const HRESULT fault = Fault("StreamIdentifiableEntityPath"); FAILED(fault)) return fault;
  const bool withheld = Withheld(&iPath, iSender);
  const std::size_t size = 1 + PathBodySize(&iPath, withheld);
  if (!_out.Reserve(size)) return E_OUTOFMEMORY;
  char* at = _out.Extend(size);
  PutU8(at, wire::kPath);
  WritePathBody(at, &iPath, withheld);
  return S_OK;
}

HRESULT BinaryStreamer::StreamPathList(const VELListPtrVELPathElement& iList,
                                       Participant* iSender) {
  if (!_streaming) return E_UNEXPECTED;
  if (const HRESULT fault = Fault("StreamIdentifiableEntityPathList"); FAILED(fault)) return fault;
  // The size first, so that the list is written in one piece of room.
  std::size_t size = 1 + 4;
  for (const VELPathElement* path : iList) size += PathBodySize(path, Withheld(path, iSender));
  if (!_out.Reserve(size)) return E_OUTOFMEMORY;
  char* at = _out.Extend(size);
  PutU8(at, wire::kPathList);
  PutU32(at, static_cast<std::uint32_t>(iList.Size()));
  for (const VELPathElement* path : iList) WritePathBody(at, path, Withheld(path, iSender));
  return S_OK;
}

HRESULT BinaryStreamer::BeginUnstream(const char* iBuffer, int iLength) {
  if (const HRESULT fault = Fault("BeginUnstream"); FAILED(fault)) return fault;
  if (iLength < 0 || (!iBuffer && iLength > 0)) return E_INVALIDARG;
  ReleaseCreated();
  _in = reinterpret_cast<const unsigned char*>(iBuffer);
  _inLength = static_cast<std::size_t>(iLength);
  _position = 0;
  _unstreaming = true;
  return S_OK;
}

HRESULT BinaryStreamer::UnstreamInt(int& oValue) {
  if (!_unstreaming) return E_UNEXPECTED;
  std::size_t at = _position;
  std::uint8_t tag = 0;
  std::uint32_t value = 0;
  if (!ReadU8(at, tag) || tag != wire::kInt || !ReadU32(at, value)) return E_FAIL;
  _position = at;
  if (const HRESULT fault = Fault("UnstreamInt"); FAILED(fault)) return fault;
  oValue = static_cast<int>(value);
  return S_OK;
}

bool BinaryStreamer::PeekString(std::size_t& ioAt, std::uint32_t& oLength,
                                std::size_t& oBytes) const {
  std::uint8_t tag = 0;
  if (!ReadU8(ioAt, tag) || tag != wire::kString || !ReadU32(ioAt, oLength)) return false;
  // The length counts the terminator and cannot pass the end of the message.
  if (oLength == 0 || oLength > _inLength - ioAt) return false;
  const auto* bytes = _in + ioAt;
  if (bytes[oLength - 1] != 0 || std::memchr(bytes, 0, oLength - 1) != nullptr) return false;
  oBytes = ioAt;
  ioAt += oLength;
  return true;
}

HRESULT BinaryStreamer::UnstreamStringLength(int& oCount) {
  if (!_unstreaming) return E_UNEXPECTED;
  if (int reported = 0; StringLengthReported(reported)) {
    oCount = reported;
    return S_OK;
  }
  std::size_t at = _position;
  std::uint32_t length = 0;
  std::size_t bytes = 0;
  if (!PeekString(at, length, bytes)) return E_FAIL;
  if (const HRESULT fault = Fault("UnstreamStringLength"); FAILED(fault)) return fault;
  oCount = static_cast<int>(length);
  return S_OK;
}

HRESULT BinaryStreamer::UnstreamString(char* oBuffer) {
  if (!_unstreaming) return E_UNEXPECTED;
  if (!oBuffer) return E_INVALIDARG;
  std::size_t at = _position;
  std::uint32_t length = 0;
  std::size_t bytes = 0;
  if (!PeekString(at, length, bytes)) return E_FAIL;
  _position = at;
  if (const HRESULT fault = Fault("UnstreamString"); FAILED(fault)) return fault;
  std::memcpy(oBuffer, _in + bytes, length);
  return S_OK;
}

HRESULT BinaryStreamer::EndUnstream() {
  if (!_unstreaming) return E_UNEXPECTED;
  _unstreaming = false;
  if (const HRESULT fault = Fault("EndUnstream"); FAILED(fault)) return fault;
  // Bytes left over mean the message held more than its reader took.
  return _position == _inLength ? S_OK : E_FAIL;
}

template <class OnEntity>
bool BinaryStreamer::ScanPathBody(std::size_t& ioAt, bool& oWithheld, OnEntity&& iEntity) const {
  std::uint8_t flags = 0;
  std::uint32_t count = 0;
  if (!ReadU8(ioAt, flags) || (flags & ~wire::kWithheld) != 0 || !ReadU32(ioAt, count))
    return false;
  oWithheld = (flags & wire::kWithheld) != 0;
  if (oWithheld && count != 0) return false;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint8_t link = 0;
    std::uint32_t length = 0;
    if (!ReadU8(ioAt, link) || link > wire::kChild || (i == 0 && link == wire::kChild) ||
        !ReadU32(ioAt, length) || length == 0 || length > _inLength - ioAt)
      return false;
    iEntity(link, std::string_view(reinterpret_cast<const char*>(_in + ioAt), length));
    ioAt += length;
  }
  return true;
}

bool BinaryStreamer::ReadPath(std::size_t& ioAt, Participant* iReceiver,
                              std::vector<const Entity*>& oChain, bool& oResolved,
                              ResolvedIdentifier* ioLast) const {
  oChain.clear();
  oResolved = iReceiver != nullptr;
  bool withheld = false;
  const auto resolve = [&](std::string_view iText) -> const Entity* {
    if (!ioLast) return iReceiver->ResolveOpenEntity(iText);
    if (!ioLast->known || ioLast->text != iText)
      *ioLast = {iText, iReceiver->ResolveOpenEntity(iText), true};
    return ioLast->entity;
  };
  const bool wellFormed =
      ScanPathBody(ioAt, withheld, [&](std::uint8_t iLink, std::string_view iText) {
        if (!oResolved) return;
        const Entity* entity =
            iLink == wire::kChild ? oChain.back()->FindChild(iText) : resolve(iText);
        if (entity)
          oChain.push_back(entity);
        else
          oResolved = false;
      });
  if (withheld) oResolved = false;
  if (!oResolved) oChain.clear();
  return wellFormed;
}

HRESULT BinaryStreamer::UnstreamPath(VELPathElement& oPath, Participant* iReceiver) {
  if (!_unstreaming) return E_UNEXPECTED;
  std::size_t at = _position;
  std::uint8_t tag = 0;
  std::vector<const Entity*> chain;
  bool resolved = false;
  if (!ReadU8(at, tag) || tag != wire::kPath || !ReadPath(at, iReceiver, chain, resolved))
    return E_FAIL;
  if (const HRESULT fault = Fault("UnstreamIdentifiableEntityPath"); FAILED(fault)) {
    _position = at;
    return fault;
  }
  if (!resolved && iReceiver) ++iReceiver->Record().unresolvedPaths;
  oPath = VELPathElement(std::move(chain));
  _position = at;
  return S_OK;
}

HRESULT BinaryStreamer::UnstreamPathList(VELListPtrVELPathElement& oList, Participant* iReceiver) {
  if (!_unstreaming) return E_UNEXPECTED;
  std::size_t at = _position;
  std::uint8_t tag = 0;
  std::uint32_t count = 0;
  if (!ReadU8(at, tag) || tag != wire::kPathList || !ReadU32(at, count)) return E_FAIL;
  if (count > (_inLength - at) / wire::kMinPathBody) return E_FAIL;
  // One pass reads, checks and resolves; what it made is dropped unless the
  // whole list is good, so that a bad list changes nothing.
  std::vector<VELVar<VELPathElement>> made;
  made.reserve(count);
  const auto drop = [&made] { made.clear(); };
  std::vector<const Entity*> chain;
  bool resolved = false;
  long unresolved = 0;
  ResolvedIdentifier last;
  // Among many children a leaf's look-up waits for memory: a look-ahead some
  // paths in front starts loading where each leaf will be looked up, taking
  // the parent of the last leaf resolved for its parent.
  constexpr std::uint32_t kAhead = 8;
  constexpr std::size_t kManyChildren = 4096;
  std::size_t ahead = at;
  std::uint32_t aheadCount = 0;
  const Entity* parent = nullptr;
  for (std::uint32_t i = 0; i < count; ++i) {
    for (; parent && aheadCount < count && aheadCount < i + kAhead; ++aheadCount) {
      bool withheld = false;
      std::string_view leaf;
      if (!ScanPathBody(ahead, withheld, [&leaf](std::uint8_t iLink, std::string_view iText) {
            leaf = iLink == wire::kChild ? iText : std::string_view();
          })) {
        aheadCount = count;
        break;
      }
      if (!leaf.empty()) parent->PrefetchChild(leaf);
    }
    if (!ReadPath(at, iReceiver, chain, resolved, &last)) {
      drop();
      return E_FAIL;
    }
    if (!resolved) {
      ++unresolved;
      continue;
    }
    if (chain.size() >= 2) {
      const Entity* above = chain[chain.size() - 2];
      parent = above->Children().size() >= kManyChildren ? above : nullptr;
    }
    VELVar<VELPathElement> path(VELPathElement::Of(chain));
    if (!path) {
      drop();
      return E_OUTOFMEMORY;
    }
    made.push_back(std::move(path));
  }
  _position = at;
  if (const HRESULT fault = Fault("UnstreamIdentifiableEntityPathList"); FAILED(fault)) {
    drop();
    return fault;
  }
  if (iReceiver) iReceiver->Record().unresolvedPaths += unresolved;
  oList.Reserve(oList.Size() + static_cast<int>(made.size()));
  for (const VELVar<VELPathElement>& path : made) oList.Append(path.Get());
  if (_created.empty())
    _created.swap(made);
  else
    _created.insert(_created.end(), std::make_move_iterator(made.begin()),
                    std::make_move_iterator(made.end()));
  return S_OK;
}

void BinaryStreamer::ReleaseCreated() {
  _created.clear();
}

}  // namespace vel::detail
