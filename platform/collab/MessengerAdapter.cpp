#include <new>

#include "collab/BinaryStreamer.h"
#include "objectmodel/PlatformMeta.h"
#include "system/FaultState.h"
#include "vel/VELPathElement.h"
#include "vel/VELcoMessengerAdapter.h"
#include "vel/frame/Participant.h"

using vel::detail::BinaryStreamer;

VEL_DEFINE_PLATFORM_CLASS(VELcoMessengerAdapter, VELEventSubscriber)
VEL_DEFINE_PLATFORM_INTERFACE(VELIBBStreamer)

VELcoMessengerAdapter::VELcoMessengerAdapter() : _owner(vel::Participant::Current()) {}

VELcoMessengerAdapter::~VELcoMessengerAdapter() = default;

HRESULT VELcoMessengerAdapter::Initialize() {
  return S_OK;
}
const char* VELcoMessengerAdapter::GetRTCServiceName() {
  return "VELAfrCollaboration";
}
HRESULT VELcoMessengerAdapter::HandleMessage(const char*, int) {
  return E_FAIL;
}
int VELcoMessengerAdapter::GetPriority() {
  return 0;
}

HRESULT VELcoMessengerAdapter::SendMessageW(const void* iBuffer, int iLength,
                                            VELICollabUser* /*iUser*/) {
  if (!iBuffer || iLength < 0) return E_INVALIDARG;
  vel::Participant* owner = _owner ? _owner : vel::Participant::Current();
  if (!owner || _suspended) return E_FAIL;
  owner->Send(GetMessengerName(), std::string_view(static_cast<const char*>(iBuffer),
                                                   static_cast<std::size_t>(iLength)));
  return S_OK;
}

HRESULT VELcoMessengerAdapter::SetInChanelState(int) {
  return S_OK;
}
HRESULT VELcoMessengerAdapter::SetOutChanelState(int) {
  return S_OK;
}
void VELcoMessengerAdapter::Suspend() {
  _suspended = true;
}
VELBoolean VELcoMessengerAdapter::Resume() {
  const bool wasSuspended = _suspended;
  _suspended = false;
  return wasSuspended ? VELTrue : VELFalse;
}
HRESULT VELcoMessengerAdapter::Flush() {
  return S_OK;
}

HRESULT VELcoMessengerAdapter::GetAStreamer(VELIBBStreamer_var& oStreamer) {
  HRESULT code = S_OK;
  if (vel::detail::StreamerWithheld(code)) {
    oStreamer = VELIBBStreamer_var();
    return code;
  }
  BinaryStreamer* streamer = BinaryStreamer::Take();
  oStreamer.Attach(streamer);
  return streamer ? S_OK : E_OUTOFMEMORY;
}

namespace {

BinaryStreamer* OurStreamer(VELIBBStreamer* iStreamer) {
  return dynamic_cast<BinaryStreamer*>(iStreamer);
}

}  // namespace

HRESULT VELcoMessengerAdapter::StreamIdentifiableEntityPath(VELIBBStreamer* iStreamer,
                                                            const VELPathElement& iPath, int) {
  BinaryStreamer* streamer = OurStreamer(iStreamer);
  return streamer ? streamer->StreamPath(iPath, vel::Participant::Current()) : E_INVALIDARG;
}

HRESULT VELcoMessengerAdapter::StreamIdentifiableEntityPathList(
    VELIBBStreamer* iStreamer, const VELListPtrVELPathElement& iList, int) {
  BinaryStreamer* streamer = OurStreamer(iStreamer);
  return streamer ? streamer->StreamPathList(iList, vel::Participant::Current()) : E_INVALIDARG;
}

HRESULT VELcoMessengerAdapter::UnstreamIdentifiableEntityPath(VELIBBStreamer* iStreamer,
                                                              VELRTCMsgVersionInfo&,
                                                              VELPathElement& oPath, int) {
  BinaryStreamer* streamer = OurStreamer(iStreamer);
  return streamer ? streamer->UnstreamPath(oPath, vel::Participant::Current()) : E_INVALIDARG;
}

HRESULT VELcoMessengerAdapter::UnstreamIdentifiableEntityPathList(VELIBBStreamer* iStreamer,
                                                                  VELRTCMsgVersionInfo&,
                                                                  VELListPtrVELPathElement& oList,
                                                                  int) {
  BinaryStreamer* streamer = OurStreamer(iStreamer);
  return streamer ? streamer->UnstreamPathList(oList, vel::Participant::Current()) : E_INVALIDARG;
}
