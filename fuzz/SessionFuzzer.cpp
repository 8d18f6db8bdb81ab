// A whole observer session on any bytes: the four messengers of one frame,
// their leader callbacks registered too, get a run of messages, and between
// them the person at that frame opens, activates and closes windows, changes
// the selection and the workbench, and the service synchronizes. Whatever the
// order, no callback may reach a closed editor's selection set or a window
// that is gone.
//
// The input is a run of records: a byte that says what happens, then for a
// message a two-byte length and its bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzFrame.h"
#include "selection/VELAfrCollabSelection.h"
#include "uiactivation/VELAfrCollabUIActivation.h"
#include "vel/VELFrmEditor.h"
#include "vel/VELPathElement.h"
#include "window/VELAfrCollabFrmWindow.h"
#include "workbench/VELAfrCollabWorkbench.h"

namespace {

const char* const kDocuments[] = {"Bracket", "Gearbox", "Notes"};
const char* const kEntities[] = {"Bracket/Body/Pad", "Bracket/Sketch", "Gearbox/Shaft",
                                 "Gearbox/Housing/Cover", "Notes/Sheet"};
const char* const kWorkbenches[] = {"PartDesign", "Assembly", ""};
constexpr int kMostWindows = 8;
constexpr int kMostRecords = 64;

VELFrmWindow* WindowAt(vel::Participant& iParticipant, unsigned iIndex) {
  const VELListPtrVELFrmWindow windows = iParticipant.Layout().GetWindowList(0, 0);
  return windows.Size() == 0 ? nullptr : windows[static_cast<int>(iIndex % windows.Size()) + 1];
}

void Act(vel::Participant& iParticipant, std::uint8_t iWhat) {
  const unsigned choice = iWhat >> 3;
  switch (iWhat & 7) {
    case 0:
      // A handful of windows shows every case; hundreds would only slow the run.
      if (iParticipant.Layout().GetWindowList(0, 0).Size() >= kMostWindows) break;
      iParticipant.nextWindowCollaborated = (choice & 1) == 0;
      iParticipant.Layout().OpenWindow(*iParticipant.LoadDocument(kDocuments[choice % 3]));
      break;
    case 1:
      iParticipant.Layout().SetCurrentWindow(WindowAt(iParticipant, choice));
      break;
    case 2:
      if (VELFrmWindow* window = WindowAt(iParticipant, choice))
        iParticipant.Layout().CloseWindow(window);
      break;
    case 3:
      if (VELFrmEditor* editor = VELFrmEditor::GetCurrentEditor()) {
        vel::Entity* entity = iParticipant.ResolveOpenEntity(kEntities[choice % 5]);
        if (!entity) break;
        // The entity's own path element, shared with the paths the messages
        // read; the frame's first selection holds paths of their own.
        VELPathElement* path = VELPathElement::Of(vel::Document::ChainTo(*entity));
        if (choice & 8)
          editor->GetCSO()->RemoveElement(path, 1);
        else
          editor->GetCSO()->AddElement(path, (choice & 16) ? 0 : 1);
        path->Release();
      }
      break;
    case 4:
      if (VELFrmEditor* editor = VELFrmEditor::GetCurrentEditor()) editor->GetCSO()->Empty(1);
      break;
    default:
      iParticipant.Context().SetWorkbenchName(kWorkbenches[choice % 3]);
      break;
  }
  iParticipant.CollectGarbage();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* iData, std::size_t iSize) {
  vel::fuzzing::FuzzFrame frame;
  vel::Participant& participant = frame.participant();
  auto* window = new VELAfrCollabFrmWindow();
  auto* selection = new VELAfrCollabSelection();
  auto* uiActivation = new VELAfrCollabUIActivation();
  auto* workbench = new VELAfrCollabWorkbench();
  VELcoMessengerAdapter* const messengers[] = {window, selection, uiActivation, workbench};
  for (VELcoMessengerAdapter* messenger : messengers) messenger->AddLeaderCallbacks();

  std::size_t at = 0;
  for (int records = 0; at < iSize && records < kMostRecords; ++records) {
    const std::uint8_t record = iData[at++];
    if (record < 0x80) {
      Act(participant, record);
      continue;
    }
    const unsigned kind = record & 7;
    if (kind >= 4) {
      messengers[kind - 4]->ForceSynchro();
      continue;
    }
    if (iSize - at < 2) break;
    const std::size_t length = std::size_t{iData[at]} | std::size_t{iData[at + 1]} << 8;
    at += 2;
    const std::size_t taken = length < iSize - at ? length : iSize - at;
    const char* bytes = reinterpret_cast<const char*>(iData + at);
    const int count = static_cast<int>(taken);
    at += taken;
    switch (kind) {
      case 0:
        window->ReceiveMessage(bytes, count);
        break;
      case 1:
        selection->ReceiveMessage(bytes, count);
        break;
      case 2:
        uiActivation->ReceiveMessage(bytes, count);
        break;
      default:
        workbench->ReceiveMessage(bytes, count);
        break;
    }
    participant.CollectGarbage();
  }
  // Released with their subscriptions still registered, as the service may.
  for (VELcoMessengerAdapter* messenger : messengers) messenger->Release();
  return 0;
}
