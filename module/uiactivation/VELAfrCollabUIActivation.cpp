#include "uiactivation/VELAfrCollabUIActivation.h"

#include <new>
#include <string>

#include "core/VELAfrCollabEnvelope.h"
#include "core/VELAfrCollabTrace.h"
#include "uiactivation/VELAfrCollabActivateCommand.h"
#include "vel/VELAfrFrameLayoutServices.h"
#include "vel/VELFrmEditor.h"
#include "vel/VELPathElement.h"
#include "vel/VELString.h"

VELAfrCollabImplementClass(VELAfrCollabUIActivation, VELImplementation, VELcoMessengerAdapter,
                           "VELNull")

namespace {
VELAfrCollabSwitch uiActivationSwitch("UI_COLLABUIActivation");

constexpr const char* kJustStartActivateCommand = "JustStartVELFrmActivateCommand";

constexpr VELAfrCollabSendOptions kSend{"<-- VELAfrCollabUIActivation::SendUIActivationMessage",
                                        &uiActivationSwitch, 2, false, false};

// Versions 0 to 2, compared as unsigned: a negative version is unknown.
bool AcceptedVersion(int iVersion) {
  return static_cast<unsigned int>(iVersion) <= 2;
}

}  // namespace

VELAfrCollabUIActivation::VELAfrCollabUIActivation() {
  VELAfrCollabTraceLifetime("#%s[%.8x]", IsA(), this);
  _TransactionPending = VELFalse;
}

VELAfrCollabUIActivation::~VELAfrCollabUIActivation() {
  VELAfrCollabTraceLifetime("~%s[%.8x]", IsA(), this);
}

bool VELAfrCollabUIActivation::IsSynchronizationEnabled() {
  return uiActivationSwitch.IsEnabled();
}

HRESULT VELAfrCollabUIActivation::AddLeaderCallbacks() {
  if (!VELAfrCollabSwitchedOn(uiActivationSwitch)) return E_FAIL;
  VELAfrFrameLayoutServices* services = VELAfrFrameLayoutServices::GetVELAfrFrameLayoutServices();
  if (!services) return E_FAIL;
  AddCallback(this, services, VELAfrFrameLayoutServices::AFR_OBJECT_EDITION,
              &VELAfrCollabUIActivation::UIActiveObjectToBeModifiedCB, nullptr);
  return S_OK;
}

HRESULT VELAfrCollabUIActivation::RemoveLeaderCallbacks() {
  if (!VELAfrCollabSwitchedOn(uiActivationSwitch)) return E_FAIL;
  VELAfrFrameLayoutServices* services = VELAfrFrameLayoutServices::GetVELAfrFrameLayoutServices();
  if (!services) return E_FAIL;
  RemoveSubscriberCallbacks(this, services);
  return S_OK;
}

void VELAfrCollabUIActivation::UIActiveObjectToBeModifiedCB(VELCallbackInfo, void*,
                                                            VELNotification*, VELSubscriberData,
                                                            VELCallback) {
  VELAfrCollabTraceScope trace("--> VELAfrCollabUIActivation::UIActiveObjectToBeModifiedCB",
                               "<-- VELAfrCollabUIActivation::UIActiveObjectToBeModifiedCB");
  if (RefusedWhileApplying(trace)) return;
  SendUIActivationMessage();
}

HRESULT VELAfrCollabUIActivation::ForceSynchro() {
  VELAfrCollabTraceScope trace("--> VELAfrCollabUIActivation::ForceSynchro",
                               "<-- VELAfrCollabUIActivation::ForceSynchro");
  if (RefusedWhileApplying(trace)) return E_FAIL;
  return SendUIActivationMessage();
}

HRESULT VELAfrCollabUIActivation::SendUIActivationMessage() {
  VELAfrCollabTraceLine("--> VELAfrCollabUIActivation::SendUIActivationMessage ");
  return VELAfrCollabSend(*this, _TransactionPending, kSend, [](VELIBBStreamer* iStreamer) {
    VELString editorType;
    if (VELFrmEditor* editor = VELFrmEditor::GetCurrentEditor()) {
      const VELPathElement path(editor->GetUIActivePath());
      if (FAILED(StreamIdentifiableEntityPath(iStreamer, path, 0)))
        VELAfrCollabTraceLine("ERROR StreamIdentifiableEntityPath");
      editorType = editor->IsA();
    }
    if (VELFrmActivateCommandIsActive == 1) editorType = kJustStartActivateCommand;
    const HRESULT rc = iStreamer->StreamString(editorType.CastToCharPtr());
    if (FAILED(rc)) VELAfrCollabTraceLine("ERROR StreamString for currentEditorType");
    return rc;
  });
}

HRESULT VELAfrCollabUIActivation::ReceiveMessage(const char* iMessage, int iLength) {
  VELAfrCollabTraceLine("--> VELAfrCollabUIActivation::ReceiveMessage");
  // Every read overwrites the running status, which is the result. The
  // message applies before EndUnstream: the envelope's pieces, composed here.
  HRESULT status = S_OK;
  if (!VELAfrCollabMayReceive(_TransactionPending, &uiActivationSwitch, status)) return status;
  const VELAfrCollabTransaction transaction(_TransactionPending);
  VELIBBStreamer_var streamer;
  if (!VELAfrCollabBeginReceive(iMessage, iLength, streamer, status)) return status;
  const VELAfrCollabTraceScope trace("<-- VELAfrCollabUIActivation::ReceiveMessage");
  int version = -1;
  status = VELAfrCollabReadVersion(streamer.Get(), &AcceptedVersion, version);
  if (VELFrmEditor* editor = VELFrmEditor::GetCurrentEditor()) {
    VELPathElement path;
    VELRTCMsgVersionInfo versionInfo;
    status = UnstreamIdentifiableEntityPath(streamer.Get(), versionInfo, path, 0);
    if (FAILED(status)) {
      VELAfrCollabTraceLine("ERROR UnstreamIdentifiableEntityPath");
    } else if (version <= 1) {
      VELAfrCollabTraceLine("ERROR UnstreamString editorType length");
    } else {
      const std::string localType = editor->IsA();
      std::string receivedType = localType;
      int count = 0;
      status = VELAfrCollabReadString(streamer.Get(), count, receivedType);
      if (count > 0) {
        if (SUCCEEDED(status))
          VELAfrCollabTraceText("UnstreamString editorType = ", receivedType.c_str());
        else
          VELAfrCollabTraceLine("ERROR UnstreamString editorType");
      }
      if (receivedType == kJustStartActivateCommand) {
        VELAfrCollabTraceLine("Starting VELFrmActivateCommand");
        // The frame owns the command once it has started.
        new (std::nothrow) VELAfrCollabActivateCommand();
      } else if (receivedType == localType) {
        if (path.GetSize() > 0) {
          VELAfrCollabTraceLine("Starting SetUIActiveObject");
          editor->SetUIActiveObject(path);
        }
      } else {
        VELAfrCollabTraceLine("ERROR wrong editor, not changing uiactive path");
      }
    }
  }
  if (FAILED(streamer->EndUnstream()) && SUCCEEDED(status)) {
    VELAfrCollabTraceLine("WARNING EndUnstream HR = S_FALSE");
    status = S_FALSE;
  }
  return status;
}
