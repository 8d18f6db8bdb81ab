// Where the windows are drawn: the desktop's display, or, for a script
// played without one, an offscreen screen large enough for the windows.
#pragma once

#include <string>

namespace studio {

// Answers whether the windows can be drawn; a script without a display gets
// the offscreen screen (set in the environment for Qt to read). oWhy says
// what to do otherwise.
bool ChooseScreen(bool iScripted, std::string& oWhy);

// Leaves out what Qt says of the screen it was given that is no fault: the
// offscreen screen's missing window manager, the runtime folder it picked.
void QuietScreenNotes();

}  // namespace studio
