#include "FuzzFrame.h"

#include <memory>
#include <new>

#include "FrameDigest.h"
#include "vel/VELFrmEditor.h"
#include "vel/VELInterfaces.h"
#include "vel/VELPathElement.h"
#include "vel/frame/Settings.h"
#include "window/VELAfrCollabFrmWindow.h"

namespace vel::fuzzing {

const DocumentLibrary& Library() {
  static const DocumentLibrary library = [] {
    DocumentLibrary made;
    for (DocumentDefinition definition :
         {DocumentDefinition{"Bracket", "Part", {"Body/Pad", "Body/Pocket", "Sketch"}},
          DocumentDefinition{"Gearbox", "Product", {"Shaft", "Housing/Cover"}},
          DocumentDefinition{"Notes", "Drawing", {"Sheet"}}})
      if (!made.Define(std::move(definition))) __builtin_trap();
    return made;
  }();
  return library;
}

void ResetModuleState() {
  VELAfrCollabFrmWindow::HighestWindowId = 0;
  VELAfrCollabFrmWindow::LeaderInPublicSpace = 1;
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

// Sees the window and editor events, whose history (which window was
// current before which) no digest shows.
class EventWatch final : public VELEventSubscriber {
 public:
  void Watch(VELFrmLayout& iLayout) {
    for (const char* event : {VELFrmWindow::WINDOW_ACTIVATED(), VELFrmWindow::WINDOW_CREATED(),
                              VELFrmWindow::WINDOW_DELETED()})
      AddCallback(this, &iLayout, event, &EventWatch::Seen, nullptr);
    for (const char* event : {VELFrmEditor::EDITOR_ACTIVATED(), VELFrmEditor::EDITOR_CLOSE_ENDED()})
      AddCallback(this, iLayout.GetCallbackManager(), event, &EventWatch::Seen, nullptr);
  }
  void Seen(VELCallbackInfo, void*, VELNotification*, VELSubscriberData, VELCallback) {
    seen = true;
  }
  bool seen = false;
};

struct Frame {
  Frame() {
    // Traces on, so that every trace line is formatted; the sink drops them.
    SetDevelopmentStage(1);
    SetTraceWithoutPointers(true);
    SetProjectActivationLevel(2);
    SetTraceSink([](std::string_view, std::string_view) {});
    ResetModuleState();
    CurrentParticipantScope scope(participant.get());
    Participant& p = *participant;
    p.workshops.insert("Assembly");
    // Every selection call is recorded, so that the digest sees one that
    // changed nothing but what the next publish announces.
    p.Record().recordSelectionCalls = true;
    p.nextWindowCollaborated = false;
    p.Layout().OpenWindow(*p.LoadDocument("Notes"));
    p.nextWindowCollaborated = true;
    Number(p.Layout().OpenWindow(*p.LoadDocument("Gearbox")), 2);
    VELFrmWindow* bracket = p.Layout().OpenWindow(*p.LoadDocument("Bracket"));
    Number(bracket, 1);
    p.Layout().OpenWindow(*p.LoadDocument("Bracket"));  // a second window, without an id
    p.Layout().SetCurrentWindow(bracket);
    Select(p, "Bracket/Body/Pad", 0);
    Select(p, "Bracket/Sketch", 1);
    if (Entity* pocket = p.ResolveOpenEntity("Bracket/Body/Pocket"))
      VELFrmEditor::GetCurrentEditor()->SetUIActiveObject(
          VELPathElement(Document::ChainTo(*pocket)));
    p.Record() = FrameRecord{};
    p.Record().recordSelectionCalls = true;
    watch.Watch(p.Layout());
    built = FrameDigest(p);
  }
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;
  ~Frame() {
    CurrentParticipantScope scope(participant.get());
    participant->CollectGarbage();
    participant.reset();
  }

  EventWatch watch;
  std::unique_ptr<Participant> participant = std::make_unique<Participant>("observer", Library());
  std::string built;   // the digest as built
  bool stale = false;  // an input changed it
};

// Kept for the process, never torn down: it stays reachable for the leak
// checker, and nothing runs after the process's other objects are gone.
Frame* frame = nullptr;
std::string lastOutcome;

// The frame as built, made again when an input changed it.
Participant& TheParticipant() {
  if (frame && frame->stale) {
    delete frame;
    frame = nullptr;
  }
  if (!frame) frame = new Frame();
  return *frame->participant;
}

}  // namespace

FuzzFrame::FuzzFrame() : _scope(&TheParticipant()) {}

FuzzFrame::~FuzzFrame() {
  Participant& p = *frame->participant;
  p.CollectGarbage();
  lastOutcome = FrameDigest(p);
  frame->stale = frame->watch.seen || lastOutcome != frame->built;
  // Made again before the input ends, so that the input frees what it made:
  // the leak checker runs an input again, and scans the heap, whenever an
  // input ends with more allocations than it freed.
  // Without memory, the next input builds it.
  if (frame->stale) {
    delete frame;
    frame = new (std::nothrow) Frame();
  }
}

Participant& FuzzFrame::participant() {
  return *frame->participant;
}

const std::string& LastOutcome() {
  return lastOutcome;
}

void SetOutcome(std::string iOutcome) {
  lastOutcome = std::move(iOutcome);
}

}  // namespace vel::fuzzing
