// The collaboration window id that every frame window carries: -1 for none.
#pragma once

#include "core/VELAfrCollabMeta.h"
#include "vel/VELInterfaces.h"

class VEL_EXPORT VELEFrmWindowId : public VELIAfrWindowId {
  VELAfrCollabDeclareDataExtension

 public:
  VELEFrmWindowId();
  ~VELEFrmWindowId() override;
  VELEFrmWindowId(const VELEFrmWindowId&) = delete;
  VELEFrmWindowId& operator=(const VELEFrmWindowId&) = delete;

  void SetWindowId(int iWindowId) override;
  int GetWindowId() override;

 private:
  int _WindowId = -1;
};
