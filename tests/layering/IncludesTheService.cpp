// A source of the module that reaches into the service: it must not compile.
#include "vel/VELCSO.h"
#include "vel/service/RunLoop.h"

int VELAfrCollabLayeringProbe() {
  vel::RunLoop loop;
  return static_cast<int>(loop.Pending());
}
