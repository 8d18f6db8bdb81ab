// Loads the installed module and creates each messenger through the catalogue.
#include <iostream>

#include "vel/frame/Document.h"
#include "vel/frame/ObjectModel.h"
#include "vel/frame/Participant.h"

int main() {
  if (const vel::Status loaded = vel::LoadModule("VELAfrCollab"); !loaded) {
    std::cerr << loaded.Why() << "\n";
    return 1;
  }
  vel::DocumentLibrary library;
  vel::Participant participant("integrator", library);
  vel::CurrentParticipantScope scope(&participant);
  int made = 0;
  for (const std::string& component : vel::ComponentsWithFactory()) {
    VELIcoMessenger* messenger = vel::CreateMessenger(component);
    if (!messenger) return 1;
    std::cout << messenger->GetMessengerName() << "\n";
    messenger->Release();
    ++made;
  }
  return made == 4 ? 0 : 1;
}
