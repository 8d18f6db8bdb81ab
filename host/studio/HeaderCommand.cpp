#include "HeaderCommand.h"

#include "Actions.h"
#include "vel/VELCommandHeader.h"
#include "vel/frame/Participant.h"

namespace studio {

std::string StartHeaderCommand(vel::Participant& ioParticipant, const std::string& iHeader) {
  vel::CurrentParticipantScope scope(&ioParticipant);
  VELCommandHeader* header = ioParticipant.FindHeader(iHeader);
  if (!header) return "the frame has no " + iHeader + " command";
  const bool allowed = header->CanStart();
  header->StartHeaderCommand();
  return allowed ? iHeader + " started" : coreview::Refusal(ioParticipant, *header);
}

}  // namespace studio
