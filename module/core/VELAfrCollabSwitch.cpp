#include "core/VELAfrCollabSwitch.h"

#include <cstdlib>

#include "core/VELAfrCollabTrace.h"
#include "vel/VELEnvironment.h"

bool VELAfrCollabSwitch::ReadAndDecide() {
  if (!_levelRead) {
    _levelRead = true;
    ProjectActivationLevel = DravikProjectActivation();
  }
  if (EnvironmentSwitchState == -2) {
    const char* value = VELGetEnv(_variable);
    if (!value)
      EnvironmentSwitchState = -1;
    else if (std::strtol(value, nullptr, 10) == 1)
      EnvironmentSwitchState = 1;
    else
      EnvironmentSwitchState = 0;
  }
  const bool enabled = EnvironmentSwitchState == 1 || ProjectActivationLevel == 2 ||
                       (ProjectActivationLevel == 1 && EnvironmentSwitchState != 0);
  _answer = enabled ? 1 : 0;
  return enabled;
}

bool VELAfrCollabSwitchedOn(VELAfrCollabSwitch& ioSwitch) {
  if (ioSwitch.IsEnabled()) return true;
  VELAfrCollabTraceLine("Dravik variable not active");
  return false;
}
