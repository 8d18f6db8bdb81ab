#include "FuzzFrame.h"

#include "vel/VELFrmEditor.h"
#include "vel/VELInterfaces.h"
#include "vel/VELPathElement.h"
#include "vel/run/Settings.h"

namespace vel::fuzzing {

const DocumentLibrary& Library() {
  static const DocumentLibrary library = [] {
    DocumentLibrary made;
    made.Define({"Bracket", "Part", {"Body/Pad", "Body/Pocket", "Sketch"}});
    made.Define({"Gearbox", "Product", {"Shaft", "Housing/Cover"}});
    made.Define({"Notes", "Drawing", {"Sheet"}});
    return made;
  }();
  return library;
}

namespace {

void Number(VELFrmWindow* iWindow, int iId) {
  void* answer = nullptr;
  if (FAILED(iWindow->QueryInterface(IID_VELIAfrWindowId, &answer)) || !answer) return;
  static_cast<VELIAfrWindowId*>(answer)->SetWindowId(iId);
  static_cast<VELBaseUnknown*>(answer)->Release();
}

void Select(Participant& iParticipant, const char* iIdentifier, int iNotify) {
  Entity* entity = iParticipant.ResolveOpenEntity(iIdentifier);
  if (!entity) return;
  auto* path = new VELPathElement(Document::ChainTo(*entity));
  VELFrmEditor::GetCurrentEditor()->GetCSO()->AddElement(path, iNotify);
  path->Release();
}

}  // namespace

FuzzFrame::FuzzFrame() {
  // Traces on, so that every trace line is formatted; the sink drops them.
  SetDevelopmentStage(1);
  SetTraceWithoutPointers(true);
  SetProjectActivationLevel(2);
  SetTraceSink([](std::string_view, std::string_view) {});
  _participant = std::make_unique<Participant>("observer", Library());
  _scope = std::make_unique<CurrentParticipantScope>(_participant.get());
  Participant& p = *_participant;
  p.workshops.insert("Assembly");
  p.nextWindowCollaborated = false;
  p.Layout().OpenWindow(p.LoadDocument("Notes"));
  p.nextWindowCollaborated = true;
  Number(p.Layout().OpenWindow(p.LoadDocument("Gearbox")), 2);
  VELFrmWindow* bracket = p.Layout().OpenWindow(p.LoadDocument("Bracket"));
  Number(bracket, 1);
  p.Layout().OpenWindow(p.LoadDocument("Bracket"));  // a second window, without an id
  p.Layout().SetCurrentWindow(bracket);
  Select(p, "Bracket/Body/Pad", 0);
  Select(p, "Bracket/Sketch", 1);
  if (Entity* pocket = p.ResolveOpenEntity("Bracket/Body/Pocket"))
    VELFrmEditor::GetCurrentEditor()->SetUIActiveObject(VELPathElement(Document::ChainTo(*pocket)));
}

FuzzFrame::~FuzzFrame() {
  _participant->CollectGarbage();
  _scope.reset();
  _participant.reset();
}

}  // namespace vel::fuzzing
