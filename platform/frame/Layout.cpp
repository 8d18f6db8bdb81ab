#include <algorithm>

#include "objectmodel/InternedNames.h"
#include "objectmodel/PlatformMeta.h"
#include "vel/VELFrmEditor.h"
#include "vel/VELFrmLayout.h"
#include "vel/frame/Document.h"
#include "vel/frame/Participant.h"

VEL_DEFINE_PLATFORM_CLASS(VELCallbackManager, VELEventSubscriber)
VEL_DEFINE_PLATFORM_CLASS(VELFrmWindow, VELEventSubscriber)
VEL_DEFINE_PLATFORM_CLASS(VELFrmLayout, VELEventSubscriber)

VELFrmWindow::VELFrmWindow(std::string iName, VELFrmEditor& iEditor, bool iCollaborated)
    : _name(std::move(iName)), _editor(iEditor), _collaborated(iCollaborated) {}

VELFrmWindow::~VELFrmWindow() = default;

HRESULT VELFrmWindow::QueryInterface(const IID& iIID, void** oPPV) {
  return QueryHolding(IID_VELIAfrWindowId, _windowId, iIID, oPPV);
}

const char* VELFrmWindow::WINDOW_ACTIVATED() {
  static const char* const name = vel::detail::InternName("VELFrmWindow::WINDOW_ACTIVATED");
  return name;
}
const char* VELFrmWindow::WINDOW_CREATED() {
  static const char* const name = vel::detail::InternName("VELFrmWindow::WINDOW_CREATED");
  return name;
}
const char* VELFrmWindow::WINDOW_DELETED() {
  static const char* const name = vel::detail::InternName("VELFrmWindow::WINDOW_DELETED");
  return name;
}

vel::Document& VELFrmWindow::GetDocument() const {
  return _editor.Document();
}

VELFrmLayout::VELFrmLayout(vel::Participant& iParticipant) : _participant(iParticipant) {}

// The participant goes away: its windows close without events.
VELFrmLayout::~VELFrmLayout() = default;

VELFrmLayout* VELFrmLayout::GetCurrentLayout() {
  vel::Participant* participant = vel::Participant::Current();
  return participant ? &participant->Layout() : nullptr;
}

VELListPtrVELFrmWindow VELFrmLayout::GetWindowList(int, int) const {
  return _windowList;
}

bool VELFrmLayout::Holds(const VELFrmWindow* iWindow) const {
  return std::any_of(
      _windows.begin(), _windows.end(),
      [iWindow](const VELVar<VELFrmWindow>& iHeld) { return iHeld.Get() == iWindow; });
}

void VELFrmLayout::SetCurrentWindow(VELFrmWindow* iWindow) {
  if (!iWindow || iWindow == _current || !Holds(iWindow)) return;
  MakeCurrent(iWindow);
  DispatchCallbacks(VELFrmWindow::WINDOW_ACTIVATED(), iWindow, nullptr);
  AnnounceCurrentEditor();
}

void VELFrmLayout::AnnounceCurrentEditor() {
  // Compared with the editor last announced, not the one before this call: a
  // callback may have moved on to another window meanwhile, and the editor
  // has changed all the same when that window shows another document.
  VELFrmEditor* editor = _current ? &_current->GetEditor() : nullptr;
  if (!editor || editor == _announcedEditor) return;
  _announcedEditor = editor;
  _callbackManager.DispatchCallbacks(VELFrmEditor::EDITOR_ACTIVATED(), editor, nullptr);
}

void VELFrmLayout::MakeCurrent(VELFrmWindow* iWindow) {
  _current = iWindow;
  std::erase(_activations, iWindow);
  _activations.push_back(iWindow);
}

std::string VELFrmLayout::NextWindowName(const vel::Document& iDocument) const {
  std::string name = iDocument.Name();
  for (int number = 2; FindWindow(name); ++number)
    name = iDocument.Name() + "#" + std::to_string(number);
  return name;
}

VELFrmWindow* VELFrmLayout::OpenWindow(vel::Document& iDocument, const std::string& iName) {
  VELFrmEditor* editor = FindEditor(iDocument);
  if (!editor)
    editor = _editors.emplace_back(std::make_unique<VELFrmEditor>(_participant, iDocument)).get();
  auto* window =
      new VELFrmWindow(iName.empty() || FindWindow(iName) ? NextWindowName(iDocument) : iName,
                       *editor, _participant.nextWindowCollaborated);
  _windows.emplace_back(window);
  _windowList.Append(window);
  DispatchCallbacks(VELFrmWindow::WINDOW_CREATED(), window, nullptr);
  SetCurrentWindow(window);
  _participant.WindowOpened(*window);
  return window;
}

void VELFrmLayout::CloseWindow(VELFrmWindow* iWindow) {
  if (!Holds(iWindow)) return;
  DispatchCallbacks(VELFrmWindow::WINDOW_DELETED(), iWindow, nullptr);
  auto it =
      std::find_if(_windows.begin(), _windows.end(),
                   [iWindow](const VELVar<VELFrmWindow>& iHeld) { return iHeld.Get() == iWindow; });
  if (it == _windows.end()) return;  // closed by a callback meanwhile
  VELVar<VELFrmWindow> closing = std::move(*it);
  _windows.erase(it);
  _windowList.Remove(iWindow);
  std::erase(_activations, iWindow);
  VELFrmEditor* editor = &iWindow->GetEditor();
  const bool editorCloses = !FindEditor(editor->Document());
  if (_current == iWindow) {
    _current = nullptr;
    if (!_windows.empty()) {
      // Like any window manager, the frame goes back to the window that was
      // active before.
      VELFrmWindow* next = _activations.empty() ? _windows.back().Get() : _activations.back();
      MakeCurrent(next);
      DispatchCallbacks(VELFrmWindow::WINDOW_ACTIVATED(), next, nullptr);
      AnnounceCurrentEditor();
    }
  }
  // The editor and its selection set stay valid through this event.
  if (editorCloses) {
    if (_announcedEditor == editor) _announcedEditor = nullptr;
    _callbackManager.DispatchCallbacks(VELFrmEditor::EDITOR_CLOSE_ENDED(), editor, nullptr);
  }
  closing = {};
  if (editorCloses)
    std::erase_if(_editors, [&](const auto& owned) { return owned.get() == editor; });
}

VELFrmWindow* VELFrmLayout::FindWindow(const std::string& iName) const {
  for (const VELVar<VELFrmWindow>& window : _windows)
    if (window->GetName() == iName) return window.Get();
  return nullptr;
}

VELFrmEditor* VELFrmLayout::FindEditor(const vel::Document& iDocument) const {
  for (const VELVar<VELFrmWindow>& window : _windows)
    if (&window->GetDocument() == &iDocument) return &window->GetEditor();
  return nullptr;
}

bool VELFrmLayout::IsShared(const vel::Document& iDocument) const {
  return std::any_of(_windows.begin(), _windows.end(), [&](const VELVar<VELFrmWindow>& window) {
    return window->IsCollaborated() && &window->GetDocument() == &iDocument;
  });
}

int VELAfrCollabWindowServices::IsNextWindowCollaborated() {
  vel::Participant* participant = vel::Participant::Current();
  return participant && participant->nextWindowCollaborated ? 1 : 0;
}

void VELAfrCollabWindowServices::ResetNextWindowCollaborationDefault() {
  vel::Participant* participant = vel::Participant::Current();
  if (!participant) return;
  participant->nextWindowCollaborated = true;
  ++participant->Record().collaborationResets;
}
