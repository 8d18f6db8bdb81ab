#include "collab/BinaryStreamer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <span>
#include <string>

#include "collab/PathListReader.h"
#include "collab/Wire.h"
#include "frame/PathElementBlocks.h"
#include "frame/ShortNames.h"
#include "objectmodel/Allocator.h"
#include "objectmodel/PlatformMeta.h"
#include "vel/frame/Document.h"
#include "vel/frame/Participant.h"

namespace vel::detail {

VEL_DEFINE_PLATFORM_CLASS(BinaryStreamer, VELIBBStreamer)

namespace {

// Parked streamers: as many as messages are composed or read at once, which
// is one or two; a few more are destroyed on their last release.
constexpr std::size_t kParked = 4;
// What a parked streamer keeps of a large message's room: a leader that
// sends large selections again and again writes them without a new room
// each time (4 MiB: some 100,000 paths).
constexpr std::size_t kKeptBytes = std::size_t{4} << 20;
// What it keeps of the room for the path elements a list read made: a long
// list's would stay with the pool, and its paths are few against a list's
// allocations.
constexpr std::size_t kKeptPaths = 256;

// Plain values, made before anything runs and never destroyed: a streamer
// may be released while statics go, and taking one back and parking it are a
// few instructions each.
BinaryStreamer* parked[kParked] = {};
std::size_t parkedCount = 0;

void PutU8(char*& ioAt, std::uint8_t iValue) {
  *ioAt++ = static_cast<char>(iValue);
}

void PutU32(char*& ioAt, std::uint32_t iValue) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(ioAt, &iValue, 4);
  } else {
    ioAt[0] = static_cast<char>(iValue);
    ioAt[1] = static_cast<char>(iValue >> 8);
    ioAt[2] = static_cast<char>(iValue >> 16);
    ioAt[3] = static_cast<char>(iValue >> 24);
  }
  ioAt += 4;
}

// An int field: its tag and its value.
constexpr std::size_t kIntField = 1 + 4;
void PutInt(char* oAt, int iValue) {
  PutU8(oAt, wire::kInt);
  PutU32(oAt, static_cast<std::uint32_t>(iValue));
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
    CopyShortText(end, name);
    if (end > ioAt) *--end = '/';
  }
  ioAt += iSize;
}

// The path elements of a long list are scattered, and so are the entities
// they end at: the element some paths ahead is loaded first, and once it is
// there, its leaf.
void LoadAhead(std::span<VELPathElement* const> iPaths, std::size_t iCount, std::size_t iAt) {
  constexpr std::size_t kElement = 64;
  constexpr std::size_t kLeaf = 32;
  if (iAt + kElement < iCount) __builtin_prefetch(iPaths[iAt + kElement]);
  if (iAt + kLeaf < iCount)
    if (const VELPathElement* path = iPaths[iAt + kLeaf])
      if (const Entity* leaf = path->Leaf()) __builtin_prefetch(leaf);
}

}  // namespace

BinaryStreamer* BinaryStreamer::Take() {
  if (parkedCount == 0) return new (std::nothrow) BinaryStreamer();
  if (AllocationFails()) return nullptr;
  CountParked(-1);
  return parked[--parkedCount];
}

ULONG BinaryStreamer::Release() {
  if (GetRefCount() != 1 || parkedCount == kParked) return VELIBBStreamer::Release();
  Recycle();
  // The pool keeps the last reference.
  parked[parkedCount++] = this;
  CountParked(1);
  return 0;
}

inline void BinaryStreamer::Recycle() {
  // Mostly a message of a few ints was composed or read: nothing was made.
  if (!_created.empty() || _created.capacity() > kKeptPaths) DropCreated();
  _out.Reset(kKeptBytes);
  _streaming = false;
  _in = WireBytes();
  _position = 0;
  _unstreaming = false;
  _sharedDocument = nullptr;
  _sharedAnswer = false;
}

BinaryStreamer::~BinaryStreamer() {
  ReleaseCreated();
}

HRESULT BinaryStreamer::PlannedFault(const char* iOperation) {
  HRESULT code = S_OK;
  return StreamerCallFails(iOperation, code) ? code : S_OK;
}

HRESULT BinaryStreamer::BeginStream() {
  if (const HRESULT fault = Fault("BeginStream"); FAILED(fault)) return fault;
  _out.Clear();
  _streaming = true;
  return S_OK;
}

HRESULT BinaryStreamer::StreamInt(int iValue) {
  if (!_streaming) return E_UNEXPECTED;
  // A planned fault or a growth goes the long way, in the tail.
  if (faultsPlanned || !_out.HasRoom(kIntField)) return StreamIntFaultedOrGrown(iValue);
  PutInt(_out.Extend(kIntField), iValue);
  return S_OK;
}

HRESULT BinaryStreamer::StreamIntFaultedOrGrown(int iValue) {
  if (const HRESULT fault = Fault("StreamInt"); FAILED(fault)) return fault;
  if (!_out.Reserve(kIntField)) return E_OUTOFMEMORY;
  PutInt(_out.Extend(kIntField), iValue);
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

[[gnu::always_inline]] inline bool BinaryStreamer::IsShared(const VELPathElement& iPath,
                                                            Participant* iSender) {
  if (!iSender) return false;
  const auto shared = [&](const Entity* iEntity) {
    const Document* document = &iEntity->OwnerDocument();
    if (document != _sharedDocument) {
      _sharedDocument = document;
      _sharedAnswer = iSender->Layout().IsShared(*document);
    }
    return _sharedAnswer;
  };
  // An entity's path lies in its leaf's document.
  if (iPath.IsEntityPath()) return shared(iPath.Leaf());
  for (const Entity* entity : iPath.ChainApart())
    if (!shared(entity)) return false;
  return true;
}

[[gnu::always_inline]] inline bool BinaryStreamer::Withheld(const VELPathElement* iPath,
                                                            Participant* iSender) {
  return iPath && !iPath->IsEmpty() && !IsShared(*iPath, iSender);
}

// An entity whose parent was written just before it is written by its name
// alone; any other by its identifier. An entity's path is its root, whose
// identifier is its name, then each child by its name.
[[gnu::always_inline]] inline std::size_t BinaryStreamer::PathBodySize(const VELPathElement* iPath,
                                                                       bool iWithheld) {
  std::size_t size = wire::kMinPathBody;
  if (!iPath || iWithheld) return size;
  if (iPath->IsEntityPath()) {
    for (const Entity* entity = iPath->Leaf(); entity; entity = entity->Parent())
      size += wire::kMinEntity + entity->Name().size();
    return size;
  }
  const Entity* previous = nullptr;
  for (const Entity* entity : iPath->ChainApart()) {
    const bool child = previous && entity->Parent() == previous;
    size += wire::kMinEntity + (child ? entity->Name().size() : IdentifierSize(*entity));
    previous = entity;
  }
  return size;
}

[[gnu::always_inline]] inline void BinaryStreamer::WritePathBody(char*& ioAt,
                                                                 const VELPathElement* iPath,
                                                                 bool iWithheld,
                                                                 std::size_t iSize) {
  if (iWithheld) {
    PutU8(ioAt, wire::kWithheld);
    PutU32(ioAt, 0);
    return;
  }
  char* const start = ioAt;
  PutU8(ioAt, 0);
  if (iPath && iPath->IsEntityPath()) {
    // Written from the leaf up, back to front: each name, its length, its link.
    char* end = start + iSize;
    std::uint32_t count = 0;
    for (const Entity* entity = iPath->Leaf(); entity; ++count) {
      const std::string& name = entity->Name();
      const Entity* parent = entity->Parent();
      end -= name.size();
      CopyShortText(end, name);
      end -= wire::kMinEntity;
      char* record = end;
      PutU8(record, parent ? wire::kChild : wire::kIdentifier);
      PutU32(record, static_cast<std::uint32_t>(name.size()));
      entity = parent;
    }
    PutU32(ioAt, count);
    ioAt = start + iSize;
    return;
  }
  const VELPathElement::Entities chain = iPath ? iPath->ChainApart() : VELPathElement::Entities();
  PutU32(ioAt, static_cast<std::uint32_t>(chain.size()));
  const Entity* previous = nullptr;
  for (const Entity* entity : chain) {
    if (previous && entity->Parent() == previous) {
      const std::string& name = entity->Name();
      PutU8(ioAt, wire::kChild);
      PutU32(ioAt, static_cast<std::uint32_t>(name.size()));
      CopyShortText(ioAt, name);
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
  WritePathBody(at, &iPath, withheld, size - 1);
  return S_OK;
}

HRESULT BinaryStreamer::StreamPathList(const VELListPtrVELPathElement& iList,
                                       Participant* iSender) {
  if (!_streaming) return E_UNEXPECTED;
  if (const HRESULT fault = Fault("StreamIdentifiableEntityPathList"); FAILED(fault)) return fault;
  // Each path is sized and then written while its entities are at hand: a
  // long list's elements and entities are read once. The first paths tell
  // about how long the others are, so that room for all is mostly asked once.
  const std::span<VELPathElement* const> paths(std::to_address(iList.begin()),
                                               static_cast<std::size_t>(iList.Size()));
  const std::size_t count = paths.size();
  const std::size_t start = _out.Size();
  if (!_out.Reserve(1 + 4)) return E_OUTOFMEMORY;
  char* at = _out.Extend(1 + 4);
  PutU8(at, wire::kPathList);
  PutU32(at, static_cast<std::uint32_t>(count));
  constexpr std::size_t kSample = 16;
  for (std::size_t i = 0; i < count; ++i) {
    LoadAhead(paths, count, i);
    const bool withheld = Withheld(paths[i], iSender);
    const std::size_t size = PathBodySize(paths[i], withheld);
    if (i == kSample && count > 2 * kSample)
      (void)_out.Reserve((_out.Size() - start) / kSample * (count - kSample) * 5 / 4);
    if (!_out.Reserve(size)) {
      _out.Truncate(start);
      return E_OUTOFMEMORY;
    }
    at = _out.Extend(size);
    WritePathBody(at, paths[i], withheld, size);
  }
  return S_OK;
}

HRESULT BinaryStreamer::BeginUnstream(const char* iBuffer, int iLength) {
  if (const HRESULT fault = Fault("BeginUnstream"); FAILED(fault)) return fault;
  if (iLength < 0 || (!iBuffer && iLength > 0)) return E_INVALIDARG;
  ReleaseCreated();
  _in = {reinterpret_cast<const unsigned char*>(iBuffer), static_cast<std::size_t>(iLength)};
  _position = 0;
  _unstreaming = true;
  return S_OK;
}

HRESULT BinaryStreamer::UnstreamInt(int& oValue) {
  if (!_unstreaming) return E_UNEXPECTED;
  // The tag and the value in one test of the bytes left (a read never
  // passes the end).
  const std::size_t at = _position;
  if (_in.size - at < kIntField || _in.data[at] != wire::kInt) return E_FAIL;
  const std::uint32_t value = WireBytes::LoadU32(_in.data + at + 1);
  _position = at + kIntField;
  if (const HRESULT fault = Fault("UnstreamInt"); FAILED(fault)) return fault;
  oValue = static_cast<int>(value);
  return S_OK;
}

bool BinaryStreamer::PeekString(std::size_t& ioAt, std::uint32_t& oLength,
                                std::size_t& oBytes) const {
  std::uint8_t tag = 0;
  if (!_in.U8(ioAt, tag) || tag != wire::kString || !_in.U32(ioAt, oLength)) return false;
  // The length counts the terminator and cannot pass the end of the message.
  if (oLength == 0 || oLength > _in.size - ioAt) return false;
  const auto* bytes = _in.data + ioAt;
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
  std::memcpy(oBuffer, _in.data + bytes, length);
  return S_OK;
}

HRESULT BinaryStreamer::EndUnstream() {
  if (!_unstreaming) return E_UNEXPECTED;
  _unstreaming = false;
  if (const HRESULT fault = Fault("EndUnstream"); FAILED(fault)) return fault;
  // Bytes left over mean the message held more than its reader took.
  return _position == _in.size ? S_OK : E_FAIL;
}

HRESULT BinaryStreamer::UnstreamPath(VELPathElement& oPath, Participant* iReceiver) {
  if (!_unstreaming) return E_UNEXPECTED;
  std::size_t at = _position;
  std::uint8_t tag = 0;
  std::vector<const Entity*> chain;
  bool resolved = false;
  bool entityPath = false;
  if (!_in.U8(at, tag) || tag != wire::kPath ||
      !ResolvePathBody(_in, at, iReceiver, chain, resolved, entityPath))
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
  if (!_in.U8(at, tag) || tag != wire::kPathList || !_in.U32(at, count)) return E_FAIL;
  if (count > (_in.size - at) / wire::kMinPathBody) return E_FAIL;
  const std::size_t first = _created.size();
  long unresolved = 0;
  HRESULT failure = E_FAIL;
  if (!ReadPathList(at, count, iReceiver, unresolved, failure)) return failure;
  _position = at;
  if (const HRESULT fault = Fault("UnstreamIdentifiableEntityPathList"); FAILED(fault)) {
    _created.resize(first);
    return fault;
  }
  if (iReceiver) iReceiver->Record().unresolvedPaths += unresolved;
  oList.Reserve(oList.Size() + static_cast<int>(_created.size() - first));
  for (std::size_t made = first; made < _created.size(); ++made) oList.Append(_created[made].Get());
  return S_OK;
}

bool BinaryStreamer::ReadPathList(std::size_t& ioAt, std::uint32_t iCount, Participant* iReceiver,
                                  long& oUnresolved, HRESULT& oFailure) {
  // One pass reads, checks and resolves; what it made is dropped unless the
  // whole list is good, so that a bad list changes nothing.
  const std::size_t first = _created.size();
  const auto fail = [&](HRESULT iFailure) {
    _created.resize(first);
    oFailure = iFailure;
    return false;
  };
  try {
    _created.reserve(first + iCount);
  } catch (const std::bad_alloc&) {
    return fail(E_OUTOFMEMORY);
  }
  PathElementBlocks room(iCount);
  const ListRead read =
      ResolvePathList(_in, ioAt, iCount, iReceiver, _chain, oUnresolved,
                      [&](const std::vector<const Entity*>& iChain, bool iEntityPath) {
                        VELVar<VELPathElement> made(VELPathElement::Of(iChain, iEntityPath, room));
                        if (!made) return false;
                        _created.push_back(std::move(made));
                        return true;
                      });
  if (read == ListRead::kMalformed) return fail(E_FAIL);
  if (read == ListRead::kRefused) return fail(E_OUTOFMEMORY);
  return true;
}

void BinaryStreamer::ReleaseCreated() {
  _created.clear();
}

void BinaryStreamer::DropCreated() {
  ReleaseCreated();
  if (_created.capacity() > kKeptPaths) decltype(_created)().swap(_created);
}

}  // namespace vel::detail
