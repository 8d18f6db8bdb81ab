#include "objectmodel/InternedNames.h"
#include "objectmodel/PlatformMeta.h"
#include "vel/VELAfrFrameLayoutServices.h"
#include "vel/VELFrmEditor.h"
#include "vel/frame/Document.h"
#include "vel/frame/Participant.h"

VELMetaClass* VELFrmEditor::MetaObject() {
  static VELMetaClass* const meta =
      fct_RetrieveMetaObject("VELFrmEditor", VELPlatformClass, VELEventSubscriber::MetaObject(),
                             "VELNull", "VELPlatform", sizeof(VELFrmEditor));
  return meta;
}

const char* VELFrmEditor::ClassName() {
  return MetaObject()->GetClassName();
}

VELMetaClass* VELFrmEditor::GetMetaObject() const {
  return _meta;
}

VELFrmEditor::VELFrmEditor(vel::Participant& iParticipant, vel::Document& iDocument)
    : _participant(iParticipant),
      _document(iDocument),
      _meta(fct_RetrieveMetaObject(("VEL" + iDocument.Kind() + "Editor").c_str(), VELPlatformClass,
                                   MetaObject(), "VELNull", "VELPlatform", sizeof(VELFrmEditor))),
      _cso(&iParticipant) {}

VELFrmEditor::~VELFrmEditor() = default;

VELFrmEditor* VELFrmEditor::GetCurrentEditor() {
  vel::Participant* participant = vel::Participant::Current();
  if (!participant) return nullptr;
  VELFrmWindow* window = participant->Layout().GetCurrentWindow();
  return window ? &window->GetEditor() : nullptr;
}

const char* VELFrmEditor::EDITOR_ACTIVATED() {
  static const char* const name = vel::detail::InternName("VELFrmEditor::EDITOR_ACTIVATED");
  return name;
}
const char* VELFrmEditor::EDITOR_CLOSE_ENDED() {
  static const char* const name = vel::detail::InternName("VELFrmEditor::EDITOR_CLOSE_ENDED");
  return name;
}

HRESULT VELFrmEditor::SetUIActiveObject(const VELPathElement& iPath) {
  // Only an object of the edited document can become UI-active here.
  const vel::Entity* leaf = iPath.Leaf();
  if (leaf && &leaf->OwnerDocument() != &_document) return E_FAIL;
  _uiActive = iPath;
  _participant.LayoutServices().DispatchCallbacks(VELAfrFrameLayoutServices::AFR_OBJECT_EDITION,
                                                  this, nullptr);
  return S_OK;
}
