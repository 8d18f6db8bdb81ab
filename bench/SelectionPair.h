// A leader and an observer, each with "Big" open and a selection messenger,
// not in a co-review: the leader's messages are kept as bytes, and handed to
// the observer's messenger by the benchmark.
#pragma once

#include <memory>
#include <string>

#include "BenchCommon.h"
#include "IdentifierMessage.h"
#include "selection/VELAfrCollabSelection.h"
#include "vel/VELCSO.h"
#include "vel/VELFrmEditor.h"
#include "vel/frame/Participant.h"

namespace bench {

// The current participant's editor selects the paths, in one change.
inline void SelectAll(const VELListPtrVELPathElement& iPaths) {
  VELCSO* set = VELFrmEditor::GetCurrentEditor()->GetCSO();
  for (int i = 1; i <= iPaths.Size(); ++i) set->AddElement(iPaths[i], i == iPaths.Size() ? 1 : 0);
}

struct SelectionPair {
  explicit SelectionPair(int iCount)
      : count(iCount),
        leader("leader", BigLibrary(iCount, true)),
        observer("observer", BigLibrary(iCount, true)) {
    OpenBig(leader);
    OpenBig(observer);
    leader.SetOutbox([this](std::string_view, std::string_view iBytes) { sent.assign(iBytes); });
    {
      vel::CurrentParticipantScope scope(&leader);
      leaderSelection = std::make_unique<VELAfrCollabSelection>();
      leaderSelection->AddLeaderCallbacks();
      VELListPtrVELPathElement paths = BigPaths(0, count, count);
      SelectAll(paths);
      Release(paths);
      leaderSelection->ForceSynchro();
      replace = sent;
      VELListPtrVELPathElement selected = BigPaths(0, count, count);
      VELListPtrVELPathElement spare = BigPaths(count, count, count);
      leaderSelection->SendSelectionMessage(0, selected, spare);
      toSpare = sent;
      leaderSelection->SendSelectionMessage(0, spare, selected);
      toSelected = sent;
      Release(selected);
      Release(spare);
    }
    identifiers = IdentifierMessage(BigIdentifiers(0, count, count));
    vel::CurrentParticipantScope scope(&observer);
    observerSelection = std::make_unique<VELAfrCollabSelection>();
  }

  int ReceiveOnObserver(const std::string& iBytes) {
    return observerSelection->ReceiveMessage(iBytes.data(), static_cast<int>(iBytes.size()));
  }
  VELCSO& ObserverSet() {
    vel::CurrentParticipantScope scope(&observer);
    return *VELFrmEditor::GetCurrentEditor()->GetCSO();
  }

  int count;
  vel::Participant leader;
  vel::Participant observer;
  std::unique_ptr<VELAfrCollabSelection> leaderSelection;
  std::unique_ptr<VELAfrCollabSelection> observerSelection;
  std::string sent;
  std::string replace;      // mode 1 with the whole selection
  std::string toSpare;      // mode 0: the selection out, the spare features in
  std::string toSelected;   // and back
  std::string identifiers;  // the hand-written message of the whole selection
};

}  // namespace bench
