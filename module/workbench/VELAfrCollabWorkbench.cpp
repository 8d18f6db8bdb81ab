#include "workbench/VELAfrCollabWorkbench.h"

#include <string>

#include "core/VELAfrCollabEnvelope.h"
#include "core/VELAfrCollabFrameObjects.h"
#include "core/VELAfrCollabModes.h"
#include "core/VELAfrCollabTrace.h"
#include "vel/VELApplicationFrame.h"
#include "vel/VELCommandHeader.h"
#include "vel/VELWorkbench.h"

VELAfrCollabImplementClass(VELAfrCollabWorkbench, VELImplementation, VELcoMessengerAdapter,
                           "VELNull")

namespace {
VELAfrCollabSwitch workbenchSwitch("UI_COLLABWorkbench");

constexpr VELAfrCollabSendOptions kSend{"<-- VELAfrCollabWorkbench::SendWorkbenchMessage",
                                        &workbenchSwitch, 0, true, true};
constexpr VELAfrCollabReceiveOptions kReceive{"<-- VELAfrCollabWorkbench::ReceiveMessage",
                                              &workbenchSwitch, &VELAfrCollabOnlyVersion0};

}  // namespace

VELAfrCollabWorkbench::VELAfrCollabWorkbench() {
  VELAfrCollabTraceLifetime("#%s[%.8x]", IsA(), this);
  _TransactionPending = VELFalse;
}

VELAfrCollabWorkbench::~VELAfrCollabWorkbench() {
  VELAfrCollabTraceLifetime("~%s[%.8x]", IsA(), this);
}

bool VELAfrCollabWorkbench::IsSynchronizationEnabled() {
  return workbenchSwitch.IsEnabled();
}

HRESULT VELAfrCollabWorkbench::AddLeaderCallbacks() {
  if (!VELAfrCollabSwitchedOn(workbenchSwitch)) return E_FAIL;
  VELApplicationFrame* frame = VELApplicationFrame::GetFrame();
  if (!frame) return E_FAIL;
  AddCallback(this, frame->GetDispatcher(), VELAfrAccessChangedNotification::ClassName(),
              &VELAfrCollabWorkbench::OnWorkBenchOrShopChanged, nullptr);
  return S_OK;
}

HRESULT VELAfrCollabWorkbench::RemoveLeaderCallbacks() {
  if (!VELAfrCollabSwitchedOn(workbenchSwitch)) return E_FAIL;
  VELAfrApplyHeaderAvailability(LeaderAvailabilityMode, 0, nullptr, VELString());
  VELAfrApplyHeaderAvailability(ObserverAvailabilityMode, 0, nullptr, VELString());
  VELApplicationFrame* frame = VELApplicationFrame::GetFrame();
  if (!frame) return E_FAIL;
  RemoveSubscriberCallbacks(this, frame->GetDispatcher());
  return S_OK;
}

void VELAfrCollabWorkbench::OnWorkBenchOrShopChanged(VELCallbackInfo, void*,
                                                     VELNotification* iNotification,
                                                     VELSubscriberData, VELCallback) {
  VELAfrCollabTraceScope trace("--> VELAfrCollabWorkbench::OnWorkBenchOrShopChanged",
                               "<-- VELAfrCollabWorkbench::OnWorkBenchOrShopChanged");
  if (RefusedWhileApplying(trace)) return;
  if (VELAfrCollabIsKindOf(iNotification, VELAfrAccessChangedNotification::MetaObject())) {
    const auto& change = *static_cast<VELAfrAccessChangedNotification*>(iNotification);
    if (VELAfrModelBase* workbench = change.GetWorkbench())
      SendWorkbenchMessage(workbench->GetName());
  }
}

HRESULT VELAfrCollabWorkbench::ForceSynchro() {
  VELAfrCollabTraceScope trace("--> VELAfrCollabWorkbench::ForceSynchro",
                               "<-- VELAfrCollabWorkbench::ForceSynchro");
  if (RefusedWhileApplying(trace)) return E_FAIL;
  VELFrmContext* context = VELFrmContext::GetContext();
  return context ? SendWorkbenchMessage(context->GetWorkbenchName()) : E_FAIL;
}

// The name is the operation's own, released on every way out.
// cppcheck-suppress passedByValue
HRESULT VELAfrCollabWorkbench::SendWorkbenchMessage(VELString iWbName) {
  VELAfrCollabTraceText("--> VELAfrCollabWorkbench::SendWorkbenchMessage ",
                        iWbName.CastToCharPtr());
  return VELAfrCollabSend(*this, _TransactionPending, kSend, [&](VELIBBStreamer* iStreamer) {
    const HRESULT rc = iStreamer->StreamString(iWbName.CastToCharPtr());
    if (FAILED(rc)) VELAfrCollabTraceLine("ERROR StreamString for iWbName");
    return rc;
  });
}

HRESULT VELAfrCollabWorkbench::ReceiveMessage(const char* iMessage, int iLength) {
  VELAfrCollabTraceLine("--> VELAfrCollabWorkbench::ReceiveMessage");
  VELString name;
  return VELAfrCollabReceive(
      iMessage, iLength, _TransactionPending, kReceive, [] {},
      [&](VELIBBStreamer* iStreamer, int) {
        int length = 0;
        std::string text;
        const HRESULT rc = VELAfrCollabReadString(iStreamer, length, text);
        if (length <= 0) {
          VELAfrCollabTraceLine("ERROR UnstreamString for wbName length");
          return rc;
        }
        if (SUCCEEDED(rc)) {
          name = VELString(text);
          VELAfrCollabTraceText("UnstreamString wbName = ", name.CastToCharPtr());
        } else {
          VELAfrCollabTraceLine("ERROR UnstreamString for wbName");
        }
        return rc;
      },
      [&] {
        VELFrmContext* context = VELFrmContext::GetContext();
        if (!context) return true;
        if (VELWorkbenchServices::IsAWorkshop(name))
          context->SetWorkshopName(name);
        else
          context->SetWorkbenchName(name);
        VELAfrCollabRequestAvailability(ObserverAvailabilityMode);
        return true;
      });
}
