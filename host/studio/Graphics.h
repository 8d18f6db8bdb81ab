// The process's one connection to the display for the 3D views, made when
// the first one is shown: every view draws through it, off the screen, into
// a picture that its widget paints.
#pragma once

#include <OpenGl_GraphicDriver.hxx>

#include <string>

namespace studio {

// The driver, or null with the reason when this process cannot draw in 3D
// (no X display, no OpenGL there). Asked once: the answer stands.
opencascade::handle<OpenGl_GraphicDriver> TheGraphicDriver(std::string& oWhy);

}  // namespace studio
