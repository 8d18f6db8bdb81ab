// The envelope every messenger sends and receives its messages in: switch and
// transaction checks, the streamer, the version field, and the outcome rules.
// Each messenger supplies its body, and its departures through the options.
#pragma once

#include <string>
#include <utility>

#include "core/VELAfrCollabMessenger.h"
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
  const VELAfrCollabTransaction transaction(ioPending);
  VELIBBStreamer_var streamer;
  VELcoMessengerAdapter::GetAStreamer(streamer);
  if (!streamer) {
    VELAfrCollabTraceLine("ERROR no VELIBBStreamer available");
    return E_FAIL;
  }
  if (const HRESULT rc = streamer->BeginStream(); FAILED(rc)) {
    VELAfrCollabTraceLine("ERROR BeginStream");
    return rc;
  }
  // Past BeginStream, every way out has the exit line.
  const VELAfrCollabTraceScope trace(iOptions.exitLine);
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

// Whether a receive may go on, after its entry line: the switch, then the
// flag. Answers false with the result when the receive ends there.
bool VELAfrCollabMayReceive(VELBoolean iPending, VELAfrCollabSwitch* iEnable, HRESULT& oResult);

// The streamer and BeginUnstream, once the flag is raised. Answers false with
// the result when the receive ends there.
bool VELAfrCollabBeginReceive(const char* iMessage, int iLength, VELIBBStreamer_var& oStreamer,
                              HRESULT& oResult);

// Reads the version field (preset -1) and reports a failed read and a version
// that is not accepted; decoding goes on either way. Answers the read's result.
HRESULT VELAfrCollabReadVersion(VELIBBStreamer* iStreamer, bool (*iAccepted)(int), int& oVersion);

// Reads a string as StreamString wrote it: its length, then that many bytes,
// kept up to the first NUL. oLength is the length read, 0 when that read
// failed; bytes follow only a positive one, and oText changes only once they
// are read. Answers the last read's result; the caller tells what failed.
HRESULT VELAfrCollabReadString(VELIBBStreamer* iStreamer, int& oLength, std::string& oText);

// The whole receive, after the entry line. iDecode(streamer, version) reads
// the body and answers the body status; iApply() applies it and answers false
// to end the receive at once with E_FAIL and no exit line. iFlagRaised runs
// once the flag is raised.
template <class FlagRaised, class Decode, class Apply>
HRESULT VELAfrCollabReceive(const char* iMessage, int iLength, VELBoolean& ioPending,
                            const VELAfrCollabReceiveOptions& iOptions, FlagRaised&& iFlagRaised,
                            Decode&& iDecode, Apply&& iApply) {
  HRESULT result = S_OK;
  if (!VELAfrCollabMayReceive(ioPending, iOptions.enable, result)) return result;
  const VELAfrCollabTransaction transaction(ioPending);
  std::forward<FlagRaised>(iFlagRaised)();
  VELIBBStreamer_var streamer;
  if (!VELAfrCollabBeginReceive(iMessage, iLength, streamer, result)) return result;
  VELAfrCollabTraceScope trace(iOptions.exitLine);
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
      trace.SkipExit();
      return E_FAIL;
    }
  }
  return result;
}
