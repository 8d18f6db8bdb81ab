// A source of the module: the frame's interfaces are there to include.
#include "core/VELAfrCollabTrace.h"
#include "vel/VELCSO.h"
#include "vel/VELcoMessengerAdapter.h"

int VELAfrCollabLayeringProbe() {
  return VELAfrCollabTracing() ? 1 : 0;
}
