#include "Graphics.h"

#include <Aspect_DisplayConnection.hxx>
#include <Standard_Failure.hxx>

#include <cstdlib>

namespace studio {
namespace {

struct Answer {
  Handle(OpenGl_GraphicDriver) driver;
  std::string why;
};

Answer Connect() {
  // Without a display OpenCASCADE's connection throws from places that do
  // not expect it: ask before it tries.
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return {nullptr, "no X display (DISPLAY is not set)"};
  try {
    Handle(Aspect_DisplayConnection) connection = new Aspect_DisplayConnection();
    Handle(OpenGl_GraphicDriver) driver = new OpenGl_GraphicDriver(connection, false);
    if (!driver->InitContext())
      return {nullptr, std::string("no OpenGL on the display ") + display};
    return {driver, ""};
  } catch (const Standard_Failure& failure) {
    return {nullptr, std::string("cannot draw on the display ") + display + ": " +
                         failure.GetMessageString()};
  }
}

}  // namespace

opencascade::handle<OpenGl_GraphicDriver> TheGraphicDriver(std::string& oWhy) {
  static const Answer answer = Connect();
  oWhy = answer.why;
  return answer.driver;
}

}  // namespace studio
