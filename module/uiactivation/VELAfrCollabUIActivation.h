// The UI-activation messenger: sends the leader's UI-active object with the
// type of its editor, and applies it on observers whose editor is of the same
// type, or starts the frame's activate command there.
#pragma once

#include "core/VELAfrCollabMessenger.h"
#include "core/VELAfrCollabMeta.h"
#include "vel/VELcoMessengerAdapter.h"

class VELAfrCollabUIActivation : public VELAfrCollabMessenger<VELAfrCollabUIActivation> {
  VELAfrCollabDeclareClass

 public:
  VELAfrCollabUIActivation();
  ~VELAfrCollabUIActivation() override;
  VELAfrCollabUIActivation(const VELAfrCollabUIActivation&) = delete;
  VELAfrCollabUIActivation& operator=(const VELAfrCollabUIActivation&) = delete;

  static bool IsSynchronizationEnabled();

  HRESULT ForceSynchro() override;
  HRESULT AddLeaderCallbacks() override;
  HRESULT RemoveLeaderCallbacks() override;
  HRESULT ReceiveMessage(const char* iMessage, int iLength);

  HRESULT SendUIActivationMessage();

  void UIActiveObjectToBeModifiedCB(VELCallbackInfo iEvent, void* iFrom,
                                    VELNotification* iNotification, VELSubscriberData iData,
                                    VELCallback iCallback);
};
