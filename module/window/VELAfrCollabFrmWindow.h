// The window messenger: keeps the observers' frame windows in step with the
// leader's, and follows the life of the co-review on the application bus.
#pragma once

#include "core/VELAfrCollabMessenger.h"
#include "core/VELAfrCollabMeta.h"
#include "vel/VELFrmLayout.h"
#include "vel/VELcoMessengerAdapter.h"

class VELAfrCollabFrmWindow : public VELAfrCollabMessenger<VELAfrCollabFrmWindow> {
  VELAfrCollabDeclareClass

 public:
  enum { WindowModeActivate = 0, WindowModeDelete = 1, WindowModeSynchronize = 2 };

  VELAfrCollabFrmWindow();
  ~VELAfrCollabFrmWindow() override;
  VELAfrCollabFrmWindow(const VELAfrCollabFrmWindow&) = delete;
  VELAfrCollabFrmWindow& operator=(const VELAfrCollabFrmWindow&) = delete;

  HRESULT ForceSynchro() override;
  HRESULT AddLeaderCallbacks() override;
  HRESULT RemoveLeaderCallbacks() override;
  HRESULT ReceiveMessage(const char* iMessage, int iLength);

  HRESULT SendFrmWindowMessage(int iWinId, int iMode);
  // The window of the current layout with that id, or null.
  VELFrmWindow* FindWindowById(int iWinId);

  void WindowActivatedLeaderCB(VELCallbackInfo iEvent, void* iFrom, VELNotification* iNotification,
                               VELSubscriberData iData, VELCallback iCallback);
  void WindowCreatedLeaderCB(VELCallbackInfo iEvent, void* iFrom, VELNotification* iNotification,
                             VELSubscriberData iData, VELCallback iCallback);
  void WindowDeletedLeaderCB(VELCallbackInfo iEvent, void* iFrom, VELNotification* iNotification,
                             VELSubscriberData iData, VELCallback iCallback);
  void WindowActivatedObserverCB(VELCallbackInfo iEvent, void* iFrom,
                                 VELNotification* iNotification, VELSubscriberData iData,
                                 VELCallback iCallback);
  void CoreviewEndCB(VELCallbackInfo iEvent, void* iFrom, VELNotification* iNotification,
                     VELSubscriberData iData, VELCallback iCallback);
  void CoreviewStartPublishCB(VELCallbackInfo iEvent, void* iFrom, VELNotification* iNotification,
                              VELSubscriberData iData, VELCallback iCallback);
  void CoreviewStartListenCB(VELCallbackInfo iEvent, void* iFrom, VELNotification* iNotification,
                             VELSubscriberData iData, VELCallback iCallback);

  // Process-wide: the highest id assigned or taken over, and whether the last
  // window the leader activated was shared (1) or private (0).
  static int HighestWindowId;
  static int LeaderInPublicSpace;

 private:
  // The start of every leader callback: nothing while a message is applied,
  // nor for a notification that names no window (and then no exit line).
  bool IgnoredByLeader(VELAfrCollabTraceScope& ioTrace, const void* iFrom) const;
  // HighestWindowId plus 1, now the highest; -1 when no id is left.
  static int NextWindowId();
  void EndWindowActivationWait();
  void ApplyDeletion(int iWinId);
  void ApplyActivation(int iWinId);
  void ApplySynchronization(int iWinId);

  VELBoolean _LeaderInPrivateSpace = VELFalse;
  VELBoolean _AwaitingWindowActivation = VELFalse;
};
