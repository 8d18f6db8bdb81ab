/*
 * Gives the command its constructor and destructor, both with default behaviour.
 */
#include "uiactivation/VELAfrCollabActivateCommand.h"

VELAfrCollabActivateCommand::VELAfrCollabActivateCommand() = default;

VELAfrCollabActivateCommand::~VELAfrCollabActivateCommand() = default;
