// The environment as the frame shows it to modules, and the project toggle.
#pragma once

#include "vel/VELTypes.h"

// The variable's value, or null when it is not set.
VEL_EXPORT const char* VELGetEnv(const char* iName);
// The project toggle level.
VEL_EXPORT int DravikProjectActivation();
