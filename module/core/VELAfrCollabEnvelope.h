// The envelope every messenger sends and receives its messages in: switch and
// transaction checks, the streamer, the version field, and the outcome rules.
// Each messenger supplies its body, and its departures through the options.
#pragma once

#include <utility>

#include "core/VELAfrCollabModes.h"
#include "core/VELAfrCollabSwitch.h"
#include "core/VELAfrCollabTrace.h"
#include "vel/VELIBBStreamer.h"
#include "vel/VELcoMessengerAdapter.h"

struct VELAfrCollabSendOptions {
  const char* exitLine;        // "<-- Class::Operation"
  VELAfrCollabSwitch* enable;  // null: the messenger cannot be switched off
  int version;                 // written first
  bool bodyNeedsVersion;       // a failed version write skips the body and the send
  bool applyLeaderMode;        // LeaderAvailabilityMode once past BeginStream
};

// Runs the send after its entry line. iBody(streamer) streams the body and
// answers the body status: the message goes out only if it is not negative.
template <class Body>
HRESULT VELAfrCollabSend(VELcoMessengerAdapter& iMessenger, VELBoolean& ioPending,
                         const VELAfrCollabSendOptions& iOptions, Body&& iBody) {
  if (iOptions.enable && !iOptions.enable->IsEnabled()) {
    VELAfrCollabTraceLine("Dravik variable not active");
    return E_FAIL;
  }
  if (ioPending) {
    VELAfrCollabTraceLine("ERROR transaction pending");
    return E_FAIL;
  }
  ioPending = VELTrue;
  VELIBBStreamer_var streamer;
  VELcoMessengerAdapter::GetAStreamer(streamer);
  if (!streamer) {
    VELAfrCollabTraceLine("ERROR no VELIBBStreamer available");
    ioPending = VELFalse;
    return E_FAIL;
  }
  if (const HRESULT rc = streamer->BeginStream(); FAILED(rc)) {
    VELAfrCollabTraceLine("ERROR BeginStream");
    ioPending = VELFalse;
    return rc;
  }
  const HRESULT version = streamer->StreamInt(iOptions.version);
  if (FAILED(version)) VELAfrCollabTraceLine("ERROR StreamInt for Version");
  const HRESULT body = FAILED(version) && iOptions.bodyNeedsVersion
                           ? version
                           : std::forward<Body>(iBody)(streamer.Get());
  int length = 0;
  char* buffer = streamer->EndStream(length);
  if (!buffer)
    VELAfrCollabTraceLine("ERROR EndStream");
  else if (SUCCEEDED(body))
    iMessenger.SendMessageW(buffer, length, nullptr);
  streamer->ReleaseStreamBuffer();
  if (iOptions.applyLeaderMode) VELAfrCollabRequestAvailability(LeaderAvailabilityMode);
  ioPending = VELFalse;
  VELAfrCollabTraceLine(iOptions.exitLine);
  return S_OK;
}

struct VELAfrCollabReceiveOptions {
  const char* exitLine;        // "<-- Class::ReceiveMessage"
  VELAfrCollabSwitch* enable;  // null: the messenger cannot be switched off
  bool (*versionAccepted)(int iVersion);
};

inline bool VELAfrCollabOnlyVersion0(int iVersion) {
  return iVersion == 0;
}

// The opening of a receive, after the entry line: switch, flag (raised on
// success, then iFlagRaised runs), streamer and BeginUnstream. Answers false
// with the result in oResult when the receive ends there.
template <class FlagRaised>
bool VELAfrCollabOpenReceive(const char* iMessage, int iLength, VELBoolean& ioPending,
                             VELAfrCollabSwitch* iEnable, FlagRaised&& iFlagRaised,
                             VELIBBStreamer_var& oStreamer, HRESULT& oResult) {
  if (iEnable && !iEnable->IsEnabled()) {
    VELAfrCollabTraceLine("Dravik variable not active");
    oResult = E_FAIL;
    return false;
  }
  if (ioPending) {
    VELAfrCollabTraceLine("ERROR transaction pending");
    oResult = E_FAIL;
    return false;
  }
  ioPending = VELTrue;
  std::forward<FlagRaised>(iFlagRaised)();
  oResult = VELcoMessengerAdapter::GetAStreamer(oStreamer);
  if (!oStreamer) {
    VELAfrCollabTraceLine("ERROR no VELIBBStreamer available");
    ioPending = VELFalse;
    return false;
  }
  oResult = oStreamer->BeginUnstream(iMessage, iLength);
  if (FAILED(oResult)) {
    VELAfrCollabTraceLine("ERROR BeginUnstream");
    ioPending = VELFalse;
    return false;
  }
  return true;
}

// Reads the version field (preset -1) and reports a failed read and a version
// that is not accepted; decoding goes on either way. Answers the read's result.
HRESULT VELAfrCollabReadVersion(VELIBBStreamer* iStreamer, bool (*iAccepted)(int), int& oVersion);

// The whole receive, after the entry line. iDecode(streamer, version) reads
// the body and answers the body status; iApply() applies it and answers false
// to end the receive at once with E_FAIL and no exit line. iFlagRaised runs
// once the flag is raised.
template <class FlagRaised, class Decode, class Apply>
HRESULT VELAfrCollabReceive(const char* iMessage, int iLength, VELBoolean& ioPending,
                            const VELAfrCollabReceiveOptions& iOptions, FlagRaised&& iFlagRaised,
                            Decode&& iDecode, Apply&& iApply) {
  VELIBBStreamer_var streamer;
  HRESULT result = S_OK;
  if (!VELAfrCollabOpenReceive(iMessage, iLength, ioPending, iOptions.enable,
                               std::forward<FlagRaised>(iFlagRaised), streamer, result))
    return result;
  int version = -1;
  VELAfrCollabReadVersion(streamer.Get(), iOptions.versionAccepted, version);
  const HRESULT body = std::forward<Decode>(iDecode)(streamer.Get(), version);
  const HRESULT end = streamer->EndUnstream();
  result = body;
  if (SUCCEEDED(body)) {
    if (FAILED(end)) {
      VELAfrCollabTraceLine("WARNING EndUnstream HR = S_FALSE");
      result = S_FALSE;
    }
    if (!std::forward<Apply>(iApply)()) {
      ioPending = VELFalse;
      return E_FAIL;
    }
  }
  VELAfrCollabTraceLine(iOptions.exitLine);
  ioPending = VELFalse;
  return result;
}
