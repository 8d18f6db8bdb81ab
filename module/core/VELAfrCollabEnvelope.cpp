#include "core/VELAfrCollabEnvelope.h"

#include <cstring>
#include <memory>
#include <new>

bool VELAfrCollabMayReceive(VELBoolean iPending, VELAfrCollabSwitch* iEnable, HRESULT& oResult) {
  if (iEnable && !iEnable->IsEnabled()) {
    VELAfrCollabTraceLine("Dravik variable not active");
    oResult = E_FAIL;
    return false;
  }
  if (iPending) {
    VELAfrCollabTraceLine("ERROR transaction pending");
    oResult = E_FAIL;
    return false;
  }
  return true;
}

bool VELAfrCollabBeginReceive(const char* iMessage, int iLength, VELIBBStreamer_var& oStreamer,
                              HRESULT& oResult) {
  oResult = VELcoMessengerAdapter::GetAStreamer(oStreamer);
  if (!oStreamer) {
    VELAfrCollabTraceLine("ERROR no VELIBBStreamer available");
    return false;
  }
  oResult = oStreamer->BeginUnstream(iMessage, iLength);
  if (FAILED(oResult)) {
    VELAfrCollabTraceLine("ERROR BeginUnstream");
    return false;
  }
  return true;
}

HRESULT VELAfrCollabReadVersion(VELIBBStreamer* iStreamer, bool (*iAccepted)(int), int& oVersion) {
  oVersion = -1;
  const HRESULT rc = iStreamer->UnstreamInt(oVersion);
  if (FAILED(rc)) VELAfrCollabTraceLine("ERROR UnstreamInt for Version");
  if (!iAccepted(oVersion)) VELAfrCollabTraceLine("ERROR unknown Version");
  return rc;
}

HRESULT VELAfrCollabReadString(VELIBBStreamer* iStreamer, int& oLength, std::string& oText) {
  oLength = 0;
  HRESULT rc = iStreamer->UnstreamStringLength(oLength);
  if (FAILED(rc)) oLength = 0;
  if (FAILED(rc) || oLength <= 0) return rc;
  // The streamer never reports more bytes than the message has left.
  const std::unique_ptr<char[]> bytes(new (std::nothrow) char[static_cast<std::size_t>(oLength)]);
  rc = bytes ? iStreamer->UnstreamString(bytes.get()) : E_OUTOFMEMORY;
  if (SUCCEEDED(rc))
    oText.assign(bytes.get(), strnlen(bytes.get(), static_cast<std::size_t>(oLength)));
  return rc;
}
