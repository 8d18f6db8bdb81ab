#include "objectmodel/InternedNames.h"
#include "objectmodel/PlatformMeta.h"
#include "vel/VELAfrFrameLayoutServices.h"
#include "vel/VELFrmEditor.h"
#include "vel/VELPathElement.h"
#include "vel/frame/Participant.h"

VEL_DEFINE_PLATFORM_CLASS(VELAfrFrameLayoutServices, VELEventSubscriber)
VEL_DEFINE_PLATFORM_CLASS(VELFrmActivateCommand, VELBaseUnknown)

const char* const VELAfrFrameLayoutServices::AFR_OBJECT_EDITION =
    vel::detail::InternName("VELAfrFrameLayoutServices::AFR_OBJECT_EDITION");

unsigned char VELFrmActivateCommandIsActive = 0;

VELAfrFrameLayoutServices* VELAfrFrameLayoutServices::GetVELAfrFrameLayoutServices() {
  vel::Participant* participant = vel::Participant::Current();
  return participant ? &participant->LayoutServices() : nullptr;
}

VELFrmActivateCommand::VELFrmActivateCommand() {
  vel::Participant* participant = vel::Participant::Current();
  if (!participant) {
    // No frame to run it in, nor to own it: it goes all the same.
    vel::Participant::DestroyLaterWithoutFrame(this);
    return;
  }
  ++participant->Record().activateCommands;
  // The command makes the selected object UI-active.
  VELFrmActivateCommandIsActive = 1;
  if (VELFrmEditor* editor = VELFrmEditor::GetCurrentEditor()) {
    VELCSO* selection = editor->GetCSO();
    selection->InitElementList();
    for (VELBaseUnknown* member; (member = selection->NextElement());) {
      if (member->IsAKindOf(VELPathElement::ClassName())) {
        editor->SetUIActiveObject(*static_cast<VELPathElement*>(member));
        break;
      }
    }
  }
  VELFrmActivateCommandIsActive = 0;
  // The frame owns the command once it has run.
  participant->DestroyLater(this);
}

VELFrmActivateCommand::~VELFrmActivateCommand() = default;
