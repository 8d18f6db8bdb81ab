// Frame layout services: the publisher of the object-edition event, and the
// frame's activate command.
#pragma once

#include "vel/VELEventSubscriber.h"
#include "vel/VELTypes.h"

class VEL_EXPORT VELAfrFrameLayoutServices : public VELEventSubscriber {
 public:
  VELMetaClass* GetMetaObject() const override;
  static VELMetaClass* MetaObject();
  static const char* ClassName();

  // The current participant's services, or null.
  static VELAfrFrameLayoutServices* GetVELAfrFrameLayoutServices();

  // Published when the current editor makes an object UI-active.
  static const char* const AFR_OBJECT_EDITION;
};

// 1 while the frame's activate command runs.
extern VEL_EXPORT unsigned char VELFrmActivateCommandIsActive;

// The frame's activate command. Constructing one starts it in the current
// participant's frame, which records the start, makes the first path element
// of the current selection UI-active and then owns the command object.
class VEL_EXPORT VELFrmActivateCommand : public VELBaseUnknown {
 public:
  VELFrmActivateCommand();
  VELFrmActivateCommand(const VELFrmActivateCommand&) = delete;
  VELFrmActivateCommand& operator=(const VELFrmActivateCommand&) = delete;
  ~VELFrmActivateCommand() override;

  VELMetaClass* GetMetaObject() const override;
  static VELMetaClass* MetaObject();
  static const char* ClassName();
};
