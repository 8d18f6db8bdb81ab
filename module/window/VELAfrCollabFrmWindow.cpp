#include "window/VELAfrCollabFrmWindow.h"

#include <climits>
#include <cstdint>

#include "core/VELAfrCollabEnvelope.h"
#include "core/VELAfrCollabFrameObjects.h"
#include "core/VELAfrCollabModes.h"
#include "core/VELAfrCollabTrace.h"
#include "vel/VELApplicationFrame.h"
#include "vel/VELCollabServices.h"
#include "vel/VELCommandHeader.h"
#include "vel/VELDlgNotify.h"

VELAfrCollabImplementClass(VELAfrCollabFrmWindow, VELImplementation, VELcoMessengerAdapter,
                           "VELNull")

int VELAfrCollabFrmWindow::HighestWindowId = 0;
int VELAfrCollabFrmWindow::LeaderInPublicSpace = 1;

namespace {

constexpr VELAfrCollabReceiveOptions kReceive{"<-- VELAfrCollabFrmWindow::ReceiveMessage", nullptr,
                                              &VELAfrCollabOnlyVersion0};

// The observer's notices take their texts from the message catalog.
struct ObserverNotice {
  const char* dialog;
  const char* messageKey;
  const char* defaultMessage;
  const char* titleKey;
  const char* defaultTitle;
};

constexpr ObserverNotice kLeaderEntersPrivateSpace{
    "AfrCollabLeaderEntersPrivateSpace", "AfrCollabLeaderEntersPrivateSpace.Message",
    "Leader enters a private space. Please wait until he comes back...",
    "AfrCollabLeaderEntersPrivateSpace.Title", "Leader in private space"};

constexpr ObserverNotice kLeaderBackToPublicSpace{
    "AfrCollabLeaderBackToPublicSpace", "AfrCollabLeaderBackToPublicSpace.Message",
    "Leader comes back to public space. The review resumes.",
    "AfrCollabLeaderBackToPublicSpace.Title", "Leader in public space"};

void ShowObserverNotice(const ObserverNotice& iNotice) {
  // Without a frame or its document there is nobody to tell: the texts are
  // not even looked up.
  VELApplicationFrame* frame = VELApplicationFrame::GetFrame();
  if (!frame || !frame->GetApplicationDocument()) return;
  const VELUnicodeString message = VELMsgCatalog::BuildMessage(
      "AfrCollaboration", iNotice.messageKey, nullptr, 0, iNotice.defaultMessage, nullptr);
  const VELUnicodeString title = VELMsgCatalog::BuildMessage(
      "AfrCollaboration", iNotice.titleKey, nullptr, 0, iNotice.defaultTitle, nullptr);
  VELAfrCollabShowNotice(iNotice.dialog, message.ConvertToChar(), title.ConvertToChar());
}

void ShowLeaderNotice(bool iPublic) {
  if (iPublic)
    VELAfrCollabShowNotice("AfrCollabLeaderFeedback", "Information : going back to public space",
                           "Public space");
  else
    VELAfrCollabShowNotice("AfrCollabLeaderFeedback", "Information : Entering private space",
                           "private space");
}

}  // namespace

VELAfrCollabFrmWindow::VELAfrCollabFrmWindow() {
  VELAfrCollabTraceLifetime("#%s[%.8x]", IsA(), this);
  _TransactionPending = VELFalse;
  _LeaderInPrivateSpace = VELFalse;
  _AwaitingWindowActivation = VELFalse;
  VELEventSubscriber* bus = VELCollabSessionManager::GetApplicationBus();
  if (!bus) return;
  AddCallback(this, bus, VELCollabCoreviewEndNotif::ClassName(),
              &VELAfrCollabFrmWindow::CoreviewEndCB, nullptr);
  AddCallback(this, bus, VELCollabCoreviewStartPublishNotif::ClassName(),
              &VELAfrCollabFrmWindow::CoreviewStartPublishCB, nullptr);
  AddCallback(this, bus, VELCollabCoreviewStartListenNotif::ClassName(),
              &VELAfrCollabFrmWindow::CoreviewStartListenCB, nullptr);
}

VELAfrCollabFrmWindow::~VELAfrCollabFrmWindow() {
  VELAfrCollabTraceLifetime("~%s[%.8x]", IsA(), this);
  _TransactionPending = VELFalse;
  _LeaderInPrivateSpace = VELFalse;
  _AwaitingWindowActivation = VELFalse;
}

int VELAfrCollabFrmWindow::NextWindowId() {
  // A leader may have handed over the highest int: never count past it.
  if (HighestWindowId == INT_MAX) return -1;
  return ++HighestWindowId;
}

VELFrmWindow* VELAfrCollabFrmWindow::FindWindowById(int iWinId) {
  VELFrmLayout* layout = VELFrmLayout::GetCurrentLayout();
  if (!layout) return nullptr;
  const VELListPtrVELFrmWindow windows = layout->GetWindowList(0, 0);
  for (int position = 1; position <= windows.Size(); ++position) {
    VELFrmWindow* window = windows[position];
    if (!window) continue;
    const VELVar<VELIAfrWindowId> id = VELAfrCollabWindowIdOf(window);
    if (id && id->GetWindowId() == iWinId) {
      VELAfrCollabTraceLine("Window Id found in existing window list");
      return window;
    }
  }
  return nullptr;
}

HRESULT VELAfrCollabFrmWindow::SendFrmWindowMessage(int iWinId, int iMode) {
  VELAfrCollabTraceLine("--> VELAfrCollabFrmWindow::SendFrmWindowMessage ");
  VELAfrCollabTraceValue("iWinId ", iWinId);
  VELAfrCollabTraceValue("iMode ", iMode);
  static constexpr VELAfrCollabSendOptions kSend{"<-- VELAfrCollabFrmWindow::SendFrmWindowMessage",
                                                 nullptr, 0, false, true};
  return VELAfrCollabSend(*this, _TransactionPending, kSend, [&](VELIBBStreamer* iStreamer) {
    if (FAILED(iStreamer->StreamInt(iWinId)))
      VELAfrCollabTraceLine("ERROR StreamInt for Window Id");
    const HRESULT rc = iStreamer->StreamInt(iMode);
    if (FAILED(rc)) VELAfrCollabTraceLine("ERROR StreamInt for Mode");
    return rc;
  });
}

bool VELAfrCollabFrmWindow::IgnoredByLeader(VELAfrCollabTraceScope& ioTrace,
                                            const void* iFrom) const {
  if (RefusedWhileApplying(ioTrace)) return true;
  if (iFrom) return false;
  ioTrace.SkipExit();
  return true;
}

void VELAfrCollabFrmWindow::WindowCreatedLeaderCB(VELCallbackInfo, void* iFrom, VELNotification*,
                                                  VELSubscriberData, VELCallback) {
  VELAfrCollabTraceScope trace("--> VELAfrCollabFrmWindow::WindowCreatedLeaderCB",
                               "<-- VELAfrCollabFrmWindow::WindowCreatedLeaderCB");
  if (IgnoredByLeader(trace, iFrom)) return;
  if (VELFrmWindow* window = VELAfrCollabAsFrmWindow(iFrom)) {
    if (VELAfrCollabWindowServices::IsNextWindowCollaborated() == 0) {
      VELAfrCollabWindowServices::ResetNextWindowCollaborationDefault();
      trace.SkipExit();
      return;
    }
    if (const VELVar<VELIAfrWindowId> id = VELAfrCollabWindowIdOf(window)) {
      const int windowId = NextWindowId();
      // No id is left to give: the window stays unshared.
      if (windowId < 0) return;
      id->SetWindowId(windowId);
    }
  }
  SendFrmWindowMessage(HighestWindowId, WindowModeActivate);
}

void VELAfrCollabFrmWindow::WindowActivatedLeaderCB(VELCallbackInfo, void* iFrom, VELNotification*,
                                                    VELSubscriberData, VELCallback) {
  VELAfrCollabTraceScope trace("--> VELAfrCollabFrmWindow::WindowActivatedLeaderCB",
                               "<-- VELAfrCollabFrmWindow::WindowActivatedLeaderCB");
  if (IgnoredByLeader(trace, iFrom)) return;
  if (const VELVar<VELIAfrWindowId> id = VELAfrCollabWindowIdOf(VELAfrCollabAsFrmWindow(iFrom))) {
    const int windowId = id->GetWindowId();
    const bool isPublic = windowId >= 0;
    if (isPublic != (LeaderInPublicSpace != 0)) ShowLeaderNotice(isPublic);
    LeaderInPublicSpace = isPublic ? 1 : 0;
    SendFrmWindowMessage(windowId, WindowModeActivate);
  }
}

void VELAfrCollabFrmWindow::WindowDeletedLeaderCB(VELCallbackInfo, void* iFrom, VELNotification*,
                                                  VELSubscriberData, VELCallback) {
  VELAfrCollabTraceScope trace("--> VELAfrCollabFrmWindow::WindowDeletedLeaderCB",
                               "<-- VELAfrCollabFrmWindow::WindowDeletedLeaderCB");
  if (IgnoredByLeader(trace, iFrom)) return;
  if (const VELVar<VELIAfrWindowId> id = VELAfrCollabWindowIdOf(VELAfrCollabAsFrmWindow(iFrom)))
    SendFrmWindowMessage(id->GetWindowId(), WindowModeDelete);
}

HRESULT VELAfrCollabFrmWindow::AddLeaderCallbacks() {
  VELFrmLayout* layout = VELFrmLayout::GetCurrentLayout();
  if (!layout) return E_FAIL;
  AddCallback(this, layout, VELFrmWindow::WINDOW_ACTIVATED(),
              &VELAfrCollabFrmWindow::WindowActivatedLeaderCB, nullptr);
  AddCallback(this, layout, VELFrmWindow::WINDOW_CREATED(),
              &VELAfrCollabFrmWindow::WindowCreatedLeaderCB, nullptr);
  AddCallback(this, layout, VELFrmWindow::WINDOW_DELETED(),
              &VELAfrCollabFrmWindow::WindowDeletedLeaderCB, nullptr);
  return S_OK;
}

HRESULT VELAfrCollabFrmWindow::RemoveLeaderCallbacks() {
  VELFrmLayout* layout = VELFrmLayout::GetCurrentLayout();
  if (!layout) return E_FAIL;
  RemoveSubscriberCallbacks(this, layout);
  return S_OK;
}

HRESULT VELAfrCollabFrmWindow::ForceSynchro() {
  VELAfrCollabTraceScope trace("--> VELAfrCollabFrmWindow::ForceSynchro",
                               "<-- VELAfrCollabFrmWindow::ForceSynchro");
  if (RefusedWhileApplying(trace)) return E_FAIL;
  HRESULT result = E_FAIL;
  VELFrmLayout* layout = VELFrmLayout::GetCurrentLayout();
  VELFrmWindow* window = layout ? layout->GetCurrentWindow() : nullptr;
  if (const VELVar<VELIAfrWindowId> id = VELAfrCollabWindowIdOf(window)) {
    int windowId = id->GetWindowId();
    if (windowId < 0) {
      windowId = NextWindowId();
      if (windowId >= 0) id->SetWindowId(windowId);
    }
    if (windowId >= 0) result = SendFrmWindowMessage(windowId, WindowModeSynchronize);
  }
  return result;
}

HRESULT VELAfrCollabFrmWindow::ReceiveMessage(const char* iMessage, int iLength) {
  VELAfrCollabTraceLine("--> VELAfrCollabFrmWindow::ReceiveMessage");
  int windowId = -1;
  int mode = -1;
  return VELAfrCollabReceive(
      iMessage, iLength, _TransactionPending, kReceive, [this] { EndWindowActivationWait(); },
      [&](VELIBBStreamer* iStreamer, int) {
        if (FAILED(iStreamer->UnstreamInt(windowId))) {
          windowId = -1;
          VELAfrCollabTraceLine("ERROR UnstreamInt for Window Id");
        } else {
          VELAfrCollabTraceValue("Unstreamed window Id ", windowId);
        }
        const HRESULT rc = iStreamer->UnstreamInt(mode);
        if (FAILED(rc) || mode < WindowModeActivate || mode > WindowModeSynchronize)
          VELAfrCollabTraceLine("ERROR UnstreamInt for Mode");
        return rc;
      },
      [&] {
        if (mode == WindowModeDelete)
          ApplyDeletion(windowId);
        else if (mode == WindowModeActivate)
          ApplyActivation(windowId);
        else
          ApplySynchronization(windowId);
        return true;
      });
}

void VELAfrCollabFrmWindow::EndWindowActivationWait() {
  if (!_AwaitingWindowActivation) return;
  if (VELFrmLayout* layout = VELFrmLayout::GetCurrentLayout())
    RemoveSubscriberCallbacks(this, layout);
  _AwaitingWindowActivation = VELFalse;
}

void VELAfrCollabFrmWindow::ApplyDeletion(int iWinId) {
  if (iWinId <= 0) return;
  VELFrmWindow* window = FindWindowById(iWinId);
  VELFrmLayout* layout = VELFrmLayout::GetCurrentLayout();
  if (!window || !layout) return;
  VELAfrCollabTraceLine("Window Id found in existing window list, activating the window");
  layout->SetCurrentWindow(window);
  VELCommandHeader* fileClose = VELCommandHeader::GetHeaderFromList("FileClose", 1);
  if (!fileClose) return;
  const int saved = fileClose->GetAvailability(ObserverAvailabilityMode);
  if (saved != 1) fileClose->SetAvailability(ObserverAvailabilityMode, 1);
  fileClose->StartHeaderCommand();
  if (fileClose->GetAvailability(ObserverAvailabilityMode) != saved)
    fileClose->SetAvailability(ObserverAvailabilityMode, saved);
}

void VELAfrCollabFrmWindow::ApplyActivation(int iWinId) {
  if (iWinId < 0) {
    if (_LeaderInPrivateSpace) return;
    _LeaderInPrivateSpace = VELTrue;
    ShowObserverNotice(kLeaderEntersPrivateSpace);
    return;
  }
  if (iWinId > HighestWindowId) HighestWindowId = iWinId;
  if (VELFrmWindow* window = FindWindowById(iWinId)) {
    VELFrmLayout* layout = VELFrmLayout::GetCurrentLayout();
    if (!layout) return;
    VELAfrCollabTraceLine("Window Id found in existing window list, activating the window");
    layout->SetCurrentWindow(window);
    VELAfrCollabRequestAvailability(ObserverAvailabilityMode);
    if (_LeaderInPrivateSpace) {
      _LeaderInPrivateSpace = VELFalse;
      ShowObserverNotice(kLeaderBackToPublicSpace);
    }
    return;
  }
  VELAfrCollabTraceLine(
      "Window Id not found in existing window list, subscribing to window activation");
  VELFrmLayout* layout = VELFrmLayout::GetCurrentLayout();
  if (!layout) return;
  AddCallback(this, layout, VELFrmWindow::WINDOW_ACTIVATED(),
              &VELAfrCollabFrmWindow::WindowActivatedObserverCB,
              reinterpret_cast<VELSubscriberData>(static_cast<std::intptr_t>(iWinId)));
  _AwaitingWindowActivation = VELTrue;
}

void VELAfrCollabFrmWindow::ApplySynchronization(int iWinId) {
  VELFrmLayout* layout = VELFrmLayout::GetCurrentLayout();
  if (iWinId <= 0 || !layout) return;
  VELAfrCollabTraceLine("Window Id not found in existing window list, synchronizing the window");
  VELFrmWindow* current = layout->GetCurrentWindow();
  if (!current) return;
  VELFrmWindow* window = FindWindowById(iWinId);
  if (!window) {
    if (const VELVar<VELIAfrWindowId> id = VELAfrCollabWindowIdOf(current);
        id && id->GetWindowId() < 0) {
      id->SetWindowId(iWinId);
      if (iWinId > HighestWindowId) HighestWindowId = iWinId;
    }
    return;
  }
  if (window != current) layout->SetCurrentWindow(window);
}

void VELAfrCollabFrmWindow::WindowActivatedObserverCB(VELCallbackInfo, void* iFrom,
                                                      VELNotification*, VELSubscriberData iData,
                                                      VELCallback) {
  VELAfrCollabTraceScope trace("--> VELAfrCollabFrmWindow::WindowActivatedObserverCB",
                               "<-- VELAfrCollabFrmWindow::WindowActivatedObserverCB");
  if (RefusedWhileApplying(trace)) return;
  if (VELFrmLayout* layout = VELFrmLayout::GetCurrentLayout())
    RemoveSubscriberCallbacks(this, layout);
  _AwaitingWindowActivation = VELFalse;
  const auto awaited = static_cast<int>(reinterpret_cast<std::intptr_t>(iData));
  if (const VELVar<VELIAfrWindowId> id = VELAfrCollabWindowIdOf(VELAfrCollabAsFrmWindow(iFrom));
      id && id->GetWindowId() == -1 && awaited > 0)
    id->SetWindowId(awaited);
}

void VELAfrCollabFrmWindow::CoreviewEndCB(VELCallbackInfo, void*, VELNotification*,
                                          VELSubscriberData, VELCallback) {
  const VELAfrCollabTraceScope trace("--> VELAfrCollabFrmWindow::CoreviewEndCB",
                                     "<-- VELAfrCollabFrmWindow::CoreviewEndCB");
  if (VELFrmLayout* layout = VELFrmLayout::GetCurrentLayout()) {
    const VELListPtrVELFrmWindow windows = layout->GetWindowList(0, 0);
    for (int position = 1; position <= windows.Size(); ++position)
      if (const VELVar<VELIAfrWindowId> id = VELAfrCollabWindowIdOf(windows[position]))
        id->SetWindowId(-1);
  }
}

void VELAfrCollabFrmWindow::CoreviewStartPublishCB(VELCallbackInfo, void*, VELNotification*,
                                                   VELSubscriberData, VELCallback) {
  const VELAfrCollabTraceScope trace("--> VELAfrCollabFrmWindow::CoreviewStartPublishCB",
                                     "<-- VELAfrCollabFrmWindow::CoreviewStartPublishCB");
}

void VELAfrCollabFrmWindow::CoreviewStartListenCB(VELCallbackInfo, void*, VELNotification*,
                                                  VELSubscriberData, VELCallback) {
  const VELAfrCollabTraceScope trace("--> VELAfrCollabFrmWindow::CoreviewStartListenCB",
                                     "<-- VELAfrCollabFrmWindow::CoreviewStartListenCB");
}
