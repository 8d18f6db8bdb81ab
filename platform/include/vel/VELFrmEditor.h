// Editors: one per document open in the participant's windows, with its
// selection set and its UI-active object.
#pragma once

#include <memory>
#include <string>

#include "vel/VELCSO.h"
#include "vel/VELEventSubscriber.h"
#include "vel/VELPathElement.h"
#include "vel/VELTypes.h"

namespace vel {
class Document;
class Participant;
}  // namespace vel

class VEL_EXPORT VELFrmEditor : public VELEventSubscriber {
 public:
  // The editor class follows the document kind: "Part" gives "VELPartEditor".
  VELFrmEditor(vel::Participant& iParticipant, vel::Document& iDocument);
  VELFrmEditor(const VELFrmEditor&) = delete;
  VELFrmEditor& operator=(const VELFrmEditor&) = delete;
  ~VELFrmEditor() override;

  VELMetaClass* GetMetaObject() const override;
  static VELMetaClass* MetaObject();
  static const char* ClassName();

  // The editor of the current participant's current window, or null.
  static VELFrmEditor* GetCurrentEditor();
  static const char* EDITOR_ACTIVATED();
  static const char* EDITOR_CLOSE_ENDED();

  VELCSO* GetCSO() { return &_cso; }
  const VELPathElement& GetUIActivePath() const { return _uiActive; }
  // Makes the object at the path UI-active; the frame layout services then
  // publish their object-edition event.
  HRESULT SetUIActiveObject(const VELPathElement& iPath);

  vel::Document& Document() const { return _document; }

 private:
  vel::Participant& _participant;
  vel::Document& _document;
  VELMetaClass* _meta;
  VELCSO _cso;
  VELPathElement _uiActive;
};
