// A source of the module that reaches past the frame's interfaces into the
// frame's own headers, which hosts use: it must not compile.
#include "vel/VELCSO.h"
#include "vel/frame/Participant.h"

int VELAfrCollabLayeringProbe() {
  return vel::Participant::Current() ? 1 : 0;
}
