// The window layout of a participant's frame and its windows.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "vel/VELEventSubscriber.h"
#include "vel/VELList.h"
#include "vel/VELTypes.h"
#include "vel/VELVar.h"

class VELFrmEditor;
namespace vel {
class Document;
class Participant;
}  // namespace vel

// Publisher of the editor events of a layout.
class VEL_EXPORT VELCallbackManager : public VELEventSubscriber {
 public:
  VELMetaClass* GetMetaObject() const override;
  static VELMetaClass* MetaObject();
  static const char* ClassName();
};

class VEL_EXPORT VELFrmWindow : public VELEventSubscriber {
 public:
  VELFrmWindow(std::string iName, VELFrmEditor& iEditor, bool iCollaborated);
  VELFrmWindow(const VELFrmWindow&) = delete;
  VELFrmWindow& operator=(const VELFrmWindow&) = delete;
  ~VELFrmWindow() override;

  VELMetaClass* GetMetaObject() const override;
  static VELMetaClass* MetaObject();
  static const char* ClassName();
  // Its window id is answered directly once it has one.
  HRESULT QueryInterface(const IID& iIID, void** oPPV) override;

  static const char* WINDOW_ACTIVATED();
  static const char* WINDOW_CREATED();
  static const char* WINDOW_DELETED();

  const std::string& GetName() const { return _name; }
  VELFrmEditor& GetEditor() const { return _editor; }
  vel::Document& GetDocument() const;
  // Whether the window was created as a shared one (see VELAfrCollabWindowServices).
  bool IsCollaborated() const { return _collaborated; }

 private:
  std::string _name;
  VELFrmEditor& _editor;
  bool _collaborated;
  VELBaseUnknown* _windowId = nullptr;  // its window-id extension, one of its own
};

class VEL_EXPORT VELFrmLayout : public VELEventSubscriber {
 public:
  explicit VELFrmLayout(vel::Participant& iParticipant);
  VELFrmLayout(const VELFrmLayout&) = delete;
  VELFrmLayout& operator=(const VELFrmLayout&) = delete;
  ~VELFrmLayout() override;

  VELMetaClass* GetMetaObject() const override;
  static VELMetaClass* MetaObject();
  static const char* ClassName();

  // The current participant's layout, or null.
  static VELFrmLayout* GetCurrentLayout();

  // The windows in window order (creation order); the arguments are reserved, 0.
  // A snapshot, which costs no allocation: it stays as it is while windows
  // open and close, so that a caller may close the windows it walks (a window
  // that something else closed meanwhile is not one to use).
  VELListPtrVELFrmWindow GetWindowList(int iFilter, int iOrder) const;
  VELFrmWindow* GetCurrentWindow() const { return _current; }
  // Makes the window current: WINDOW_ACTIVATED, then EDITOR_ACTIVATED when the
  // current editor changes. A window that is current already raises nothing.
  void SetCurrentWindow(VELFrmWindow* iWindow);
  VELCallbackManager* GetCallbackManager() { return &_callbackManager; }

  // The user's window operations, as the frame carries them out.
  // Opens the document in a new window that becomes current: WINDOW_CREATED,
  // then the activation. Whether it is shared is read from the frame's window
  // services at this moment.
  VELFrmWindow* OpenWindow(vel::Document& iDocument, const std::string& iName = "");
  // Closes the window: WINDOW_DELETED; if it was current, the window left
  // that was active most recently becomes current; EDITOR_CLOSE_ENDED when
  // its editor closes with it.
  void CloseWindow(VELFrmWindow* iWindow);
  VELFrmWindow* FindWindow(const std::string& iName) const;
  // The editor of the document, if one of the windows shows it.
  VELFrmEditor* FindEditor(const vel::Document& iDocument) const;
  bool IsOpen(const vel::Document& iDocument) const { return FindEditor(iDocument) != nullptr; }
  // Whether one of the shared windows shows the document.
  bool IsShared(const vel::Document& iDocument) const;

 private:
  std::string NextWindowName(const vel::Document& iDocument) const;
  void MakeCurrent(VELFrmWindow* iWindow);
  // EDITOR_ACTIVATED when the current window's editor is not the one last announced.
  void AnnounceCurrentEditor();

  vel::Participant& _participant;
  VELCallbackManager _callbackManager;
  std::vector<std::unique_ptr<VELFrmEditor>> _editors;
  bool Holds(const VELFrmWindow* iWindow) const;

  std::vector<VELVar<VELFrmWindow>> _windows;  // in window order
  VELListPtrVELFrmWindow _windowList;          // the same, shared with the snapshots given
  std::vector<VELFrmWindow*> _activations;     // most recently current last
  VELFrmWindow* _current = nullptr;
  VELFrmEditor* _announcedEditor = nullptr;
};

class VEL_EXPORT VELAfrCollabWindowServices {
 public:
  // Non-zero when the next window created is to be shared.
  static int IsNextWindowCollaborated();
  static void ResetNextWindowCollaborationDefault();
};
