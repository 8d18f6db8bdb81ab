// Command headers of the frame, and the availability modes that restrict them.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "vel/VELBaseUnknown.h"
#include "vel/VELString.h"
#include "vel/VELTypes.h"

class VELFrmEditor;
namespace vel {
class Participant;
}

// A command of the frame, reached by name. For each availability mode the
// header is available (state 1) or not (state 0); it can start only when it
// is available in every mode in force.
class VEL_EXPORT VELCommandHeader {
 public:
  VELCommandHeader(vel::Participant& iParticipant, std::string iName,
                   std::function<void()> iCommand);

  // The current participant's header of that name, or null. iFlag is reserved, 1.
  static VELCommandHeader* GetHeaderFromList(const VELString& iName, int iFlag);

  int GetAvailability(unsigned int iMask) const;
  void SetAvailability(unsigned int iMask, int iState);
  // Starts the command if the modes in force allow it.
  HRESULT StartHeaderCommand();

  const std::string& GetName() const { return _name; }
  bool CanStart() const;

 private:
  vel::Participant& _participant;
  std::string _name;
  std::function<void()> _command;
  std::map<unsigned int, int> _availability;  // mode -> state; 1 when absent
};

// Puts the restrictions of a mode in force (iFlag 1) or lifts them (iFlag 0)
// on the current participant's frame.
VEL_EXPORT void VELAfrApplyHeaderAvailability(unsigned int iMode, int iFlag, VELFrmEditor* iEditor,
                                              const VELString& iName);
