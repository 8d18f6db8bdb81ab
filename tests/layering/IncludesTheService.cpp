// A source of the module that reaches past the frame's interfaces: it must
// not compile.
#include "vel/VELCSO.h"
#include "vel/run/Participant.h"

int VELAfrCollabLayeringProbe() {
  return vel::Participant::Current() ? 1 : 0;
}
