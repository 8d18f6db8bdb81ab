// The platform's streamer: composes and reads messages in the wire encoding,
// checking every read against the bytes left.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "collab/MessageBuffer.h"
#include "collab/WireBytes.h"
#include "system/FaultState.h"
#include "vel/VELIBBStreamer.h"
#include "vel/VELList.h"
#include "vel/VELPathElement.h"
#include "vel/VELVar.h"

namespace vel {
class Entity;
class Participant;
}  // namespace vel

namespace vel::detail {

// Streamers are pooled: the last release parks a streamer, emptied, for the
// next GetAStreamer, so that a message costs no allocation once the pool and
// the buffers have grown to what the messages need.
class BinaryStreamer final : public VELIBBStreamer {
 public:
  BinaryStreamer() = default;
  BinaryStreamer(const BinaryStreamer&) = delete;
  BinaryStreamer& operator=(const BinaryStreamer&) = delete;
  ~BinaryStreamer() override;

  // A parked streamer, else a new one; null without memory. Either way the
  // frame's allocator is asked once, so that its fault seam sees the streamer.
  static BinaryStreamer* Take();
  // The last reference parks the streamer while the pool has room.
  ULONG Release() override;

  VELMetaClass* GetMetaObject() const override;
  static VELMetaClass* MetaObject();
  static const char* ClassName();

  HRESULT BeginStream() override;
  HRESULT StreamInt(int iValue) override;
  HRESULT StreamString(const char* iText) override;
  char* EndStream(int& oLength) override;
  HRESULT ReleaseStreamBuffer() override;

  HRESULT BeginUnstream(const char* iBuffer, int iLength) override;
  HRESULT UnstreamInt(int& oValue) override;
  HRESULT UnstreamStringLength(int& oCount) override;
  HRESULT UnstreamString(char* oBuffer) override;
  HRESULT EndUnstream() override;

  // Paths of iSender's documents; a path into a document that iSender does not
  // share is written withheld.
  HRESULT StreamPath(const VELPathElement& iPath, Participant* iSender);
  HRESULT StreamPathList(const VELListPtrVELPathElement& iList, Participant* iSender);
  // Resolved in iReceiver's open documents. A path that does not resolve is
  // read as an empty path, or left out of a list, and counted.
  HRESULT UnstreamPath(VELPathElement& oPath, Participant* iReceiver);
  HRESULT UnstreamPathList(VELListPtrVELPathElement& oList, Participant* iReceiver);

 private:
  // The code that a fault planned for this call of the operation answers,
  // else S_OK: one test while no fault is planned, which keeps each
  // operation's own path short.
  static HRESULT Fault(const char* iOperation) {
    return faultsPlanned ? PlannedFault(iOperation) : S_OK;
  }
  [[gnu::cold]] static HRESULT PlannedFault(const char* iOperation);
  [[gnu::noinline]] HRESULT StreamIntFaultedOrGrown(int iValue);
  // Empties the streamer for its next user.
  void Recycle();
  // Lets go of what list reads made, and of a long list's room.
  [[gnu::noinline]] void DropCreated();
  // The bytes of a path body, and the body of iSize bytes written at ioAt,
  // which moves past it. Inline, as what tells whether a path is withheld: a
  // list writes every path.
  static std::size_t PathBodySize(const VELPathElement* iPath, bool iWithheld);
  static void WritePathBody(char*& ioAt, const VELPathElement* iPath, bool iWithheld,
                            std::size_t iSize);
  bool Withheld(const VELPathElement* iPath, Participant* iSender);
  bool IsShared(const VELPathElement& iPath, Participant* iSender);

  // Checks a string field at ioAt; answers its length and where its bytes start.
  bool PeekString(std::size_t& ioAt, std::uint32_t& oLength, std::size_t& oBytes) const;
  // Reads a list's paths, resolved, into _created; false when a body is
  // malformed, with what was made dropped again.
  bool ReadPathList(std::size_t& ioAt, std::uint32_t iCount, Participant* iReceiver,
                    long& oUnresolved, HRESULT& oFailure);
  void ReleaseCreated();

  MessageBuffer _out;
  bool _streaming = false;
  WireBytes _in;
  std::size_t _position = 0;
  bool _unstreaming = false;
  // Path elements made by list reads: the streamer holds them until it is
  // released or reads its next message.
  std::vector<VELVar<VELPathElement>> _created;
  std::vector<const Entity*> _chain;  // the path being resolved
  // The last document checked by IsShared, and the answer.
  const void* _sharedDocument = nullptr;
  bool _sharedAnswer = false;
};

}  // namespace vel::detail
