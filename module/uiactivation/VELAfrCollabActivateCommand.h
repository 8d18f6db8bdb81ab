// The frame's activate command, as the UI-activation messenger starts it on an
// observer.
#pragma once

#include "vel/VELAfrFrameLayoutServices.h"

class VELAfrCollabActivateCommand : public VELFrmActivateCommand {
 public:
  VELAfrCollabActivateCommand();
  ~VELAfrCollabActivateCommand() override;
  VELAfrCollabActivateCommand(const VELAfrCollabActivateCommand&) = delete;
  VELAfrCollabActivateCommand& operator=(const VELAfrCollabActivateCommand&) = delete;
};
