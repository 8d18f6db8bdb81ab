// The workbench messenger: sends the leader's new workbench or workshop and
// makes it current on every observer.
#pragma once

#include "core/VELAfrCollabMessenger.h"
#include "core/VELAfrCollabMeta.h"
#include "vel/VELString.h"
#include "vel/VELcoMessengerAdapter.h"

// Adds no data of its own: the pending flag that sending and receiving share is inherited from the
// base.
class VELAfrCollabWorkbench : public VELAfrCollabMessenger<VELAfrCollabWorkbench> {
  VELAfrCollabDeclareClass

 public:
  VELAfrCollabWorkbench();
  ~VELAfrCollabWorkbench() override;
  // Callbacks are registered under the object's own address, so a copy would not be subscribed.
  VELAfrCollabWorkbench(const VELAfrCollabWorkbench&) = delete;
  VELAfrCollabWorkbench& operator=(const VELAfrCollabWorkbench&) = delete;

  static bool IsSynchronizationEnabled();

  // Sends the workbench name the frame context holds now, without waiting for a change; fails when
  // there is no context.
  HRESULT ForceSynchro() override;
  HRESULT AddLeaderCallbacks() override;
  HRESULT RemoveLeaderCallbacks() override;
  HRESULT ReceiveMessage(const char* iMessage, int iLength);

  HRESULT SendWorkbenchMessage(VELString iWbName);

  void OnWorkBenchOrShopChanged(VELCallbackInfo iEvent, void* iFrom, VELNotification* iNotification,
                                VELSubscriberData iData, VELCallback iCallback);
};
