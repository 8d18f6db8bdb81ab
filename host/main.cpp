// coreview: loads the co-review module as the frame does and holds a small
// co-review between a leader and two observers, showing the module's trace.
#include <iostream>
#include <string>

#include "vel/VELFrmEditor.h"
#include "vel/VELPathElement.h"
#include "vel/run/CoReview.h"
#include "vel/run/ObjectModel.h"
#include "vel/run/Settings.h"

int main(int argc, char** argv) {
  if (argc < 2 || std::string(argv[1]) != "demo") {
    std::cerr << "usage: coreview demo\n";
    return 2;
  }
  std::string error;
  if (!vel::LoadModule("VELAfrCollab", error)) {
    std::cerr << "coreview: " << error << "\n";
    return 1;
  }
  vel::SetDevelopmentStage(1);
  vel::SetTraceWithoutPointers(true);
  vel::SetProjectActivationLevel(1);
  vel::SetTraceSink([](std::string_view, std::string_view iLine) {
    vel::Participant* participant = vel::Participant::Current();
    std::cout << (participant ? participant->Name() : std::string("-")) << ": " << iLine << "\n";
  });
  vel::DocumentLibrary library;
  library.LoadDirectory(vel::ResourceDirectory() / "documents");
  vel::RunLoop runLoop;
  vel::EmbeddedCoReview review(library, runLoop);
  vel::Participant& leader = review.AddParticipant("leader");
  review.AddParticipant("observer1");
  review.AddParticipant("observer2");
  review.Start();
  review.Act(leader, [&] { leader.Layout().OpenWindow(leader.LoadDocument("Bracket")); });
  review.Act(leader, [&] {
    vel::Entity* pad = leader.ResolveOpenEntity("Bracket/Body/Pad.1");
    auto* path = new VELPathElement(vel::Document::ChainTo(*pad));
    VELFrmEditor::GetCurrentEditor()->GetCSO()->AddElement(path, 1);
    path->Release();
  });
  review.End();
  return 0;
}
