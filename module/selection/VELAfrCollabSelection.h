// The selection messenger: sends every change of the leader's current
// selection and applies it to each observer's current selection.
#pragma once

#include "core/VELAfrCollabMessenger.h"
#include "core/VELAfrCollabMeta.h"
#include "vel/VELCSO.h"
#include "vel/VELList.h"
#include "vel/VELcoMessengerAdapter.h"

// A leader has to call AddLeaderCallbacks before changes are sent; an observer can use
// ReceiveMessage without any tracked set.
class VELAfrCollabSelection : public VELAfrCollabMessenger<VELAfrCollabSelection> {
  VELAfrCollabDeclareClass

 public:
  // The highest size a change still sends whole: 50 elements, all just added, go in replace mode,
  // 51 go as a delta.
  static constexpr int SelectionReplaceLimit = 50;
  // Both mode values travel in the message, so sender and receiver must agree on them.
  static constexpr int SelectionModeDelta = 0;
  static constexpr int SelectionModeReplace = 1;

  VELAfrCollabSelection();
  ~VELAfrCollabSelection() override;
  VELAfrCollabSelection(const VELAfrCollabSelection&) = delete;
  VELAfrCollabSelection& operator=(const VELAfrCollabSelection&) = delete;

  static bool IsSynchronizationEnabled();

  HRESULT ForceSynchro() override;
  HRESULT AddLeaderCallbacks() override;
  HRESULT RemoveLeaderCallbacks() override;
  HRESULT ReceiveMessage(const char* iMessage, int iLength);

  // In delta mode the first list holds the removed elements and the second the added ones; in
  // replace mode the first is the whole selection and the second is not sent.
  HRESULT SendSelectionMessage(int iMode, VELListPtrVELPathElement& iFirstEntityPathList,
                               VELListPtrVELPathElement& iSecondEntityPathList);
  HRESULT TrackCurrentCSO();
  HRESULT UntrackCSO();
  HRESULT SubscribeEditorEvents();
  void CopyPathElements(const VELListPtrVELBaseUnknown& iSource,
                        VELListPtrVELPathElement& oDestination);

  void CSOChangeCB(VELCallbackInfo iEvent, void* iFrom, VELNotification* iNotification,
                   VELSubscriberData iData, VELCallback iCallback);
  void EditorActivatedCB(VELCallbackInfo iEvent, void* iFrom, VELNotification* iNotification,
                         VELSubscriberData iData, VELCallback iCallback);

  VELCSO* TrackedCSO() const { return _TrackedCSO; }

 private:
  // Not owned: this class never deletes the set. Null means that nothing is tracked.
  VELCSO* _TrackedCSO = nullptr;
};
