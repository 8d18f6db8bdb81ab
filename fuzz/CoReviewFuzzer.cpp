// A whole co-review on any bytes: a leader and two observers in one process,
// the module's messengers made through its catalogue, and the real messages
// between them. Each byte is what one person does at their frame (open,
// activate or close a window, change the selection, edit, run the activate
// command, switch workbench) or what the service does (synchronize, let an
// observer join, end or start the review again). Whatever the order, no frame
// callback and no message may reach a window, an editor, a selection set or a
// messenger that is gone, and nothing may leak.
//
// A byte b: b % 3 is who acts (leader, first, second observer); (b / 3) % 16
// is what happens; b / 48 picks the document, window or entity.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FrameDigest.h"
#include "FuzzFrame.h"
#include "vel/VELAfrFrameLayoutServices.h"
#include "vel/VELFrmEditor.h"
#include "vel/VELFrmLayout.h"
#include "vel/VELPathElement.h"
#include "vel/frame/Settings.h"
#include "vel/service/CoReview.h"
#include "vel/service/RunLoop.h"

namespace {

const char* const kDocuments[] = {"Bracket", "Gearbox", "Notes"};
const char* const kEntities[] = {"Bracket/Body/Pad", "Bracket/Body/Pocket",   "Bracket/Sketch",
                                 "Gearbox/Shaft",    "Gearbox/Housing/Cover", "Notes/Sheet"};
constexpr int kMostWindows = 6;
constexpr std::size_t kMostSteps = 48;
constexpr int kMostJoins = 2;

VELFrmWindow* WindowAt(vel::Participant& iParticipant, unsigned iIndex) {
  const VELListPtrVELFrmWindow windows = iParticipant.Layout().GetWindowList(0, 0);
  return windows.Size() == 0 ? nullptr : windows[static_cast<int>(iIndex % windows.Size()) + 1];
}

// The entity's path in the current editor's document, or null.
VELPathElement* PathIn(vel::Participant& iParticipant, unsigned iIndex) {
  VELFrmEditor* editor = VELFrmEditor::GetCurrentEditor();
  vel::Entity* entity = iParticipant.ResolveOpenEntity(kEntities[iIndex % 6]);
  if (!editor || !entity || &entity->OwnerDocument() != &editor->Document()) return nullptr;
  // The entity's own path element: the person's selection and the messages
  // read share it.
  return VELPathElement::Of(vel::Document::ChainTo(*entity));
}

// What a person does at the participant's frame, the participant current.
void Person(vel::Participant& iParticipant, unsigned iWhat, unsigned iChoice) {
  VELFrmLayout& layout = iParticipant.Layout();
  switch (iWhat) {
    case 0:
    case 1:
      if (layout.GetWindowList(0, 0).Size() >= kMostWindows) break;
      iParticipant.nextWindowCollaborated = iWhat == 0;
      layout.OpenWindow(*iParticipant.LoadDocument(kDocuments[iChoice % 3]));
      break;
    case 2:
      layout.SetCurrentWindow(WindowAt(iParticipant, iChoice));
      break;
    case 3:
      if (VELFrmWindow* window = WindowAt(iParticipant, iChoice)) layout.CloseWindow(window);
      break;
    case 4:
    case 5:
      if (VELPathElement* path = PathIn(iParticipant, iChoice)) {
        VELCSO* set = VELFrmEditor::GetCurrentEditor()->GetCSO();
        if (iWhat == 4)
          set->AddElement(path, 1);
        else
          set->RemoveElement(path, 1);
        path->Release();
      }
      break;
    case 6:
      if (VELFrmEditor* editor = VELFrmEditor::GetCurrentEditor()) editor->GetCSO()->Empty(1);
      break;
    case 7:
      if (VELPathElement* path = PathIn(iParticipant, iChoice)) {
        VELFrmEditor::GetCurrentEditor()->SetUIActiveObject(*path);
        path->Release();
      }
      break;
    case 8:
      // The frame owns the command once it has run.
      new VELFrmActivateCommand();
      break;
    case 9:
      iParticipant.Context().SetWorkbenchName(iChoice % 2 ? "PartDesign" : "Drafting");
      break;
    default:
      iParticipant.Context().SetWorkshopName("Assembly");
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* iData, std::size_t iSize) {
  // Everything is made anew for each input, the module's process-wide values too.
  vel::fuzzing::ResetModuleState();
  vel::SetDevelopmentStage(1);
  vel::SetTraceWithoutPointers(true);
  vel::SetProjectActivationLevel(2);
  vel::SetTraceSink([](std::string_view, std::string_view) {});
  vel::RunLoop loop;
  {
    vel::EmbeddedCoReview review(vel::fuzzing::Library(), loop);
    review.SetParticipantSetup(
        [](vel::Participant& iParticipant) { iParticipant.workshops.insert("Assembly"); });
    vel::Participant* people[] = {&review.AddParticipant("leader"), &review.AddParticipant("first"),
                                  &review.AddParticipant("second")};
    review.Start();
    int joins = 0;
    for (std::size_t step = 0; step < iSize && step < kMostSteps; ++step) {
      const unsigned byte = iData[step];
      vel::Participant& who = *people[byte % 3];
      const unsigned what = (byte / 3) % 16;
      const unsigned choice = byte / 48;
      if (what == 13) {
        review.Sync();
      } else if (what == 14) {
        if (review.Active() && joins < kMostJoins) review.Join("late" + std::to_string(++joins));
      } else if (what == 15) {
        if (review.Active())
          review.End();
        else
          review.Start();
      } else {
        review.Act(who, [&] { Person(who, what, choice); });
      }
    }
    review.End();
    std::string outcome;
    for (vel::Participant* participant : review.Participants())
      outcome += participant->Name() + "\n" + vel::fuzzing::FrameDigest(*participant);
    vel::fuzzing::SetOutcome(std::move(outcome));
  }
  loop.RunUntilIdle();
  return 0;
}
