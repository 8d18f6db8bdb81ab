// Where the windows are drawn: the desktop's display, or, for a script
// played without one, an offscreen screen large enough for the windows.
#pragma once

#include <string>

#include "vel/frame/Status.h"

namespace studio {

// Whether the windows can be drawn; a mode that nobody needs to watch (a
// script, pictures) gets the offscreen screen without a display (set in the
// environment for Qt to read). Otherwise the failure says that there is no
// display, and how iMode runs without one ("" for the embedded mode).
vel::Status ChooseScreen(bool iScripted, const std::string& iMode);

// Leaves out what Qt says of the screen it was given that is no fault: the
// offscreen screen's missing window manager, the runtime folder it picked.
void QuietScreenNotes();

}  // namespace studio
