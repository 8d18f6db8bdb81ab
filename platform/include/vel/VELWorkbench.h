// Workbenches and workshops: the frame context that holds the current ones and
// the notification of their changes.
#pragma once

#include "vel/VELEventSubscriber.h"
#include "vel/VELString.h"
#include "vel/VELTypes.h"
#include "vel/VELVar.h"

namespace vel {
class Participant;
}

class VEL_EXPORT VELAfrModelBase : public VELBaseUnknown {
 public:
  explicit VELAfrModelBase(VELString iName) : _name(std::move(iName)) {}
  VELMetaClass* GetMetaObject() const override;
  static VELMetaClass* MetaObject();
  static const char* ClassName();

  VELString GetName() const { return _name; }

 private:
  VELString _name;
};

// What changed: the workbench now current, the workshop now current, or both.
class VEL_EXPORT VELAfrAccessChangedNotification : public VELNotification {
 public:
  VELAfrAccessChangedNotification(VELAfrModelBase* iWorkbench, VELAfrModelBase* iWorkshop);
  ~VELAfrAccessChangedNotification() override;
  VELMetaClass* GetMetaObject() const override;
  static VELMetaClass* MetaObject();
  static const char* ClassName();

  VELAfrModelBase* GetWorkbench() const { return _workbench.Get(); }
  VELAfrModelBase* GetWorkshop() const { return _workshop.Get(); }

 private:
  VELVar<VELAfrModelBase> _workbench;
  VELVar<VELAfrModelBase> _workshop;
};

// The frame context of a participant. Entering a workshop makes it the current
// environment: until a workbench is chosen in it, the workbench name is the
// workshop's own.
class VEL_EXPORT VELFrmContext {
 public:
  explicit VELFrmContext(vel::Participant& iParticipant);

  // The current participant's context, or null.
  static VELFrmContext* GetContext();

  VELString GetWorkbenchName() const { return _workbench; }
  VELString GetWorkshopName() const { return _workshop; }
  // Both notify the frame's dispatcher.
  void SetWorkbenchName(const VELString& iName);
  void SetWorkshopName(const VELString& iName);

 private:
  vel::Participant& _participant;
  VELString _workbench;
  VELString _workshop;
};

class VEL_EXPORT VELWorkbenchServices {
 public:
  static bool IsAWorkshop(const VELString& iName);
};
