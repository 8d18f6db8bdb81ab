/*
 * Mirrors a leader's selection onto observers as messages made of a mode and one or two lists of
 * path elements. On the leader, AddLeaderCallbacks tracks the current editor's set, editor events
 * make TrackCurrentCSO follow the editor, and CSOChangeCB picks a mode and hands its lists to
 * SendSelectionMessage. On an observer, ReceiveMessage reads the fields in the order they were
 * written and then changes the current editor's set through ApplyReplace or ApplyDelta.
 * _TrackedCSO is the set the leader listens to, and _TransactionPending is handed to both the send
 * and the receive.
 */
#include "selection/VELAfrCollabSelection.h"

#include "core/VELAfrCollabEnvelope.h"
#include "core/VELAfrCollabFrameObjects.h"
#include "core/VELAfrCollabTrace.h"
#include "vel/VELFrmEditor.h"
#include "vel/VELFrmLayout.h"
#include "vel/VELPathElement.h"

VELAfrCollabImplementClass(VELAfrCollabSelection, VELImplementation, VELcoMessengerAdapter,
                           "VELNull")

namespace {
VELAfrCollabSwitch selectionSwitch("UI_COLLABSelection");

constexpr VELAfrCollabSendOptions kSend{"<-- VELAfrCollabSelection::SendSelectionMessage",
                                        &selectionSwitch, 0, false, false};
constexpr VELAfrCollabReceiveOptions kReceive{"<-- VELAfrCollabSelection::ReceiveMessage",
                                              &selectionSwitch, &VELAfrCollabOnlyVersion0};

bool IsPathElement(const VELBaseUnknown* iObject) {
  return VELAfrCollabIsKindOf(iObject, VELPathElement::MetaObject());
}

// Every path element of the set, in the set's order.
void CollectPathElements(VELCSO& iSet, VELListPtrVELPathElement& oList) {
  // The size is an upper bound, since elements of other kinds are skipped. InitElementList must
  // come before the loop: NextElement takes no position, so the walk depends on a cursor kept by
  // the set, and null ends it.
  oList.Reserve(iSet.GetSize());
  iSet.InitElementList();
  for (VELBaseUnknown* element; (element = iSet.NextElement());)
    if (IsPathElement(element)) oList.Append(static_cast<VELPathElement*>(element));
}

// Every element call but the last of the apply passes 0; the last passes 1.
void ApplyReplace(VELCSO& ioSet, VELListPtrVELPathElement& ioList) {
  // Clearing first makes the set equal to the list, and an empty list ends with an empty set. For
  // three elements the flags passed to AddElement are 0, 0, 1.
  ioSet.Empty(1);
  const int count = ioList.Size();
  for (int position = 1; position <= count; ++position)
    ioSet.AddElement(ioList[position], position == count ? 1 : 0);
  ioList.RemoveAll();
}

void ApplyDelta(VELCSO& ioSet, VELListPtrVELPathElement& ioRemoved,
                VELListPtrVELPathElement& ioAdded) {
  const int removed = ioRemoved.Size();
  const int added = ioAdded.Size();
  // The flag of 1 belongs to the last call overall, so a removal carries it only when no addition
  // follows: 2 removed and 1 added pass 0, 0, 1, while 2 removed and none added pass 0, 1. Two
  // empty lists make no element call at all.
  for (int position = 1; position <= removed; ++position)
    ioSet.RemoveElement(ioRemoved[position], position == removed && added == 0 ? 1 : 0);
  for (int position = 1; position <= added; ++position)
    ioSet.AddElement(ioAdded[position], position == added ? 1 : 0);
  ioAdded.RemoveAll();
  ioRemoved.RemoveAll();
}

}  // namespace

VELAfrCollabSelection::VELAfrCollabSelection() {
  VELAfrCollabTraceLifetime("#%s[%.8x]", IsA(), this);
  _TransactionPending = VELFalse;
  _TrackedCSO = nullptr;
}

VELAfrCollabSelection::~VELAfrCollabSelection() {
  VELAfrCollabTraceLifetime("~%s[%.8x]", IsA(), this);
  _TrackedCSO = nullptr;
}

bool VELAfrCollabSelection::IsSynchronizationEnabled() {
  return selectionSwitch.IsEnabled();
}

HRESULT VELAfrCollabSelection::AddLeaderCallbacks() {
  if (!VELAfrCollabSwitchedOn(selectionSwitch)) return E_FAIL;
  // Tracking goes first, and its failure is returned before any editor event is subscribed.
  if (const HRESULT rc = TrackCurrentCSO(); FAILED(rc)) return rc;
  return SubscribeEditorEvents();
}

HRESULT VELAfrCollabSelection::SubscribeEditorEvents() {
  VELFrmLayout* layout = VELFrmLayout::GetCurrentLayout();
  if (!layout) return E_FAIL;
  // Both events lead to the same callback because closing an editor, like activating one, can
  // change which editor is current, and the set then has to be looked up again.
  AddCallback(this, layout->GetCallbackManager(), VELFrmEditor::EDITOR_ACTIVATED(),
              &VELAfrCollabSelection::EditorActivatedCB, nullptr);
  AddCallback(this, layout->GetCallbackManager(), VELFrmEditor::EDITOR_CLOSE_ENDED(),
              &VELAfrCollabSelection::EditorActivatedCB, nullptr);
  return S_OK;
}

HRESULT VELAfrCollabSelection::TrackCurrentCSO() {
  VELFrmEditor* editor = VELFrmEditor::GetCurrentEditor();
  if (!editor) {
    // With the set forgotten, CSOChangeCB and ForceSynchro send nothing until TrackCurrentCSO
    // finds a set again.
    _TrackedCSO = nullptr;
    return E_FAIL;
  }
  VELCSO* set = editor->GetCSO();
  if (!set) return E_FAIL;
  // A second subscription to the same set would register CSOChangeCB twice for it, so an event
  // that leaves the set unchanged ends here with success.
  if (set == _TrackedCSO) return S_OK;
  // The old set must be released while _TrackedCSO still points to it, since UntrackCSO reads that
  // pointer to know where to unsubscribe.
  if (_TrackedCSO) UntrackCSO();
  _TrackedCSO = set;
  AddCallback(this, set, VELCSOChangeNotification::ClassName(), &VELAfrCollabSelection::CSOChangeCB,
              nullptr);
  return S_OK;
}

HRESULT VELAfrCollabSelection::UntrackCSO() {
  // Having nothing to untrack counts as a failure, which RemoveLeaderCallbacks passes on to its
  // caller.
  if (!_TrackedCSO) return E_FAIL;
  RemoveSubscriberCallbacks(this, _TrackedCSO);
  _TrackedCSO = nullptr;
  return S_OK;
}

HRESULT VELAfrCollabSelection::RemoveLeaderCallbacks() {
  if (!VELAfrCollabSwitchedOn(selectionSwitch)) return E_FAIL;
  return UntrackCSO();
}

void VELAfrCollabSelection::EditorActivatedCB(VELCallbackInfo, void*, VELNotification*,
                                              VELSubscriberData, VELCallback) {
  const VELAfrCollabTraceScope trace("--> VELAfrCollabSelection::EditorActivatedCB",
                                     "<-- VELAfrCollabSelection::EditorActivatedCB");
  TrackCurrentCSO();
}

void VELAfrCollabSelection::CopyPathElements(const VELListPtrVELBaseUnknown& iSource,
                                             VELListPtrVELPathElement& oDestination) {
  // The destination is emptied first, so it ends up holding just the path elements of this source,
  // in the source's order.
  oDestination.RemoveAll();
  oDestination.Reserve(iSource.Size());
  for (int position = 1; position <= iSource.Size(); ++position)
    if (VELBaseUnknown* element = iSource[position]; IsPathElement(element))
      oDestination.Append(static_cast<VELPathElement*>(element));
}

void VELAfrCollabSelection::CSOChangeCB(VELCallbackInfo, void*, VELNotification* iNotification,
                                        VELSubscriberData, VELCallback) {
  // Not const, unlike the scope in EditorActivatedCB, because SkipExit changes it.
  VELAfrCollabTraceScope trace("--> VELAfrCollabSelection::CSOChangeCB",
                               "<-- VELAfrCollabSelection::CSOChangeCB");
  if (RefusedWhileApplying(trace)) return;
  if (VELAfrCollabIsKindOf(iNotification, VELCSOChangeNotification::MetaObject())) {
    const auto& change = *static_cast<VELCSOChangeNotification*>(iNotification);
    VELListPtrVELPathElement first;
    VELListPtrVELPathElement second;
    const int added = change.AddedObjects.Size();
    if (!_TrackedCSO) {
      trace.SkipExit();
      return;
    }
    const int size = _TrackedCSO->GetSize();
    int mode = SelectionModeReplace;
    // A set made up wholly of new objects is cheaper to send whole: size 3 with 3 added stays in
    // replace mode. Size 5 with 1 added goes as a delta, and so does size 60 with 60 added, being
    // over the limit. Size 0 stays in replace mode with empty lists, which empties the observer's
    // set.
    if (size > SelectionReplaceLimit || (size != 0 && size != added)) {
      mode = SelectionModeDelta;
      CopyPathElements(change.RemovedObjects, first);
      CopyPathElements(change.AddedObjects, second);
    } else if (size != 0) {
      CollectPathElements(*_TrackedCSO, first);
    }
    SendSelectionMessage(mode, first, second);
  }
}

HRESULT VELAfrCollabSelection::ForceSynchro() {
  VELAfrCollabTraceScope trace("--> VELAfrCollabSelection::ForceSynchro",
                               "<-- VELAfrCollabSelection::ForceSynchro");
  if (RefusedWhileApplying(trace)) return E_FAIL;
  HRESULT result = E_FAIL;
  if (_TrackedCSO) {
    VELListPtrVELPathElement first;
    VELListPtrVELPathElement second;
    // A forced synchronization sends the whole set whatever its size, since an observer may lack
    // the state a delta builds on; SelectionReplaceLimit plays no part here.
    CollectPathElements(*_TrackedCSO, first);
    result = SendSelectionMessage(SelectionModeReplace, first, second);
  }
  return result;
}

HRESULT VELAfrCollabSelection::SendSelectionMessage(
    int iMode, VELListPtrVELPathElement& iFirstEntityPathList,
    VELListPtrVELPathElement& iSecondEntityPathList) {
  VELAfrCollabTraceValue("--> VELAfrCollabSelection::SendSelectionMessage ", iMode);
  return VELAfrCollabSend(*this, _TransactionPending, kSend, [&](VELIBBStreamer* iStreamer) {
    // The mode goes first because the reader needs it to know whether a second list follows. A
    // failed write returns at once, so nothing is written after it.
    HRESULT rc = iStreamer->StreamInt(iMode);
    if (FAILED(rc)) {
      VELAfrCollabTraceLine("ERROR StreamInt for Mode");
      return rc;
    }
    rc = StreamIdentifiableEntityPathList(iStreamer, iFirstEntityPathList, 0);
    if (FAILED(rc)) {
      VELAfrCollabTraceLine("ERROR StreamIdentifiableEntityPathList for iFirstEntityPathList");
      return rc;
    }
    if (iMode == SelectionModeDelta) {
      rc = StreamIdentifiableEntityPathList(iStreamer, iSecondEntityPathList, 0);
      if (FAILED(rc))
        VELAfrCollabTraceLine("ERROR StreamIdentifiableEntityPathList for iSecondEntityPathList");
    }
    return rc;
  });
}

HRESULT VELAfrCollabSelection::ReceiveMessage(const char* iMessage, int iLength) {
  VELAfrCollabTraceLine("--> VELAfrCollabSelection::ReceiveMessage");
  // The path elements in the lists belong to the streamer, which releases them.
  VELListPtrVELPathElement firstPathList;
  // The lists and the mode are declared outside the lambdas because the unstreaming one fills them
  // and the applying one uses them afterwards.
  VELListPtrVELPathElement secondPathList;
  int mode = 0;
  return VELAfrCollabReceive(
      iMessage, iLength, _TransactionPending, kReceive, [] {},
      [&](VELIBBStreamer* iStreamer, int) {
        HRESULT rc = iStreamer->UnstreamInt(mode);
        if (FAILED(rc) || static_cast<unsigned int>(mode) > SelectionModeReplace)
          VELAfrCollabTraceLine("ERROR UnstreamInt for Mode");
        if (FAILED(rc)) return E_FAIL;
        {
          VELRTCMsgVersionInfo version;
          rc = UnstreamIdentifiableEntityPathList(iStreamer, version, firstPathList, 0);
        }
        if (FAILED(rc)) {
          VELAfrCollabTraceLine("ERROR UnstreamIdentifiableEntityPathList for firstPathList");
          return rc;
        }
        // Must match the condition in SendSelectionMessage: the second list is in the message in
        // delta mode only, and reading it in replace mode would run past the fields written.
        if (mode == SelectionModeDelta) {
          VELRTCMsgVersionInfo version;
          rc = UnstreamIdentifiableEntityPathList(iStreamer, version, secondPathList, 0);
          if (FAILED(rc))
            VELAfrCollabTraceLine("ERROR UnstreamIdentifiableEntityPathList for secondPathList");
        }
        return rc;
      },
      [&] {
        // The set is looked up now and not taken from _TrackedCSO, which is filled by the leader's
        // tracking and may be null on an observer.
        VELFrmEditor* editor = VELFrmEditor::GetCurrentEditor();
        VELCSO* set = editor ? editor->GetCSO() : nullptr;
        if (!set) {
          VELAfrCollabTraceLine("ERROR EndUnstream No CSO !");
          return false;
        }
        if (mode == SelectionModeReplace)
          ApplyReplace(*set, firstPathList);
        else
          ApplyDelta(*set, firstPathList, secondPathList);
        return true;
      });
}
