// The application frame of a participant, and its application document, the
// parent of the frame's notices.
#pragma once

#include "vel/VELEventSubscriber.h"
#include "vel/VELTypes.h"
#include "vel/VELVar.h"

namespace vel {
class Participant;
}

class VEL_EXPORT VELApplicationDocument : public VELBaseUnknown {
 public:
  VELMetaClass* GetMetaObject() const override;
  static VELMetaClass* MetaObject();
  static const char* ClassName();
};

class VEL_EXPORT VELApplicationFrame : public VELEventSubscriber {
 public:
  explicit VELApplicationFrame(vel::Participant& iParticipant);
  VELApplicationFrame(const VELApplicationFrame&) = delete;
  VELApplicationFrame& operator=(const VELApplicationFrame&) = delete;
  ~VELApplicationFrame() override;

  VELMetaClass* GetMetaObject() const override;
  static VELMetaClass* MetaObject();
  static const char* ClassName();
  // Its command availability is answered directly once it has it.
  HRESULT QueryInterface(const IID& iIID, void** oPPV) override;

  // The current participant's frame, or null.
  static VELApplicationFrame* GetFrame();

  // Publishes VELAfrAccessChangedNotification on every workbench or workshop change.
  VELEventSubscriber* GetDispatcher() { return &_dispatcher; }
  VELApplicationDocument* GetApplicationDocument() { return _document.Get(); }

  vel::Participant& Participant() const { return _participant; }

 private:
  vel::Participant& _participant;
  VELEventSubscriber _dispatcher;
  VELVar<VELApplicationDocument> _document;
  VELBaseUnknown* _availability = nullptr;  // its command-availability extension
};
