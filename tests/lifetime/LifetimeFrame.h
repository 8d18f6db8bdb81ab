// A frame in which the module's objects subscribe to everything they can: two
// shared windows on two documents, each editor with its selection set, and
// the frame's own operations to raise every event they may subscribe to.
#pragma once

#include <string>

#include "support/FrameFixture.h"
#include "vel/VELCSO.h"
#include "vel/VELFrmEditor.h"
#include "vel/VELFrmLayout.h"

namespace vel::testing {

class LifetimeFrame : public FrameFixture {
 protected:
  // Every switch on: the project level is read once per process, and each
  // test runs in a process of its own.
  LifetimeFrame();

  // Raises, through what the frame does, every event a messenger or the
  // availability extension subscribes to: window activated, created and
  // deleted; editor activated and close ended; a change of each open
  // selection set; a workbench and a workshop change; an object edition; the
  // three co-review notifications of the application bus.
  void RaiseEveryEvent();

  // Registrations on every publisher the module subscribes to.
  int Registrations();

  // Adds the entity's path to the current editor's selection, notifying.
  void Select(const std::string& iIdentifier);

  VELFrmLayout& Layout() { return participant->Layout(); }
  VELFrmEditor* Editor() { return VELFrmEditor::GetCurrentEditor(); }
  VELCSO* CurrentSet() { return Editor() ? Editor()->GetCSO() : nullptr; }

  VELFrmWindow* bracket = nullptr;
  VELFrmWindow* gearbox = nullptr;
};

}  // namespace vel::testing
