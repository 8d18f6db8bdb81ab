// Why the program cannot go on (no server, refused credentials, a file that
// cannot be read): on standard error and in a dialog.
#pragma once

#include <ostream>
#include <string>

#include "vel/frame/Status.h"

namespace studio {

// iLine on oErr, then a dialog that says it until the person dismisses it or
// the program is stopped; with iWait false (nobody is there to read it: a
// script) it is only drawn once. Answers the exit status for bad input.
int TellFailure(const std::string& iLine, bool iWait, std::ostream& oErr);

// What stops the program without a dialog: "coreview-studio: REASON" on
// standard error, once standard output has what it held. Answers the exit
// status for bad input.
int Told(const vel::Status& iFailure);
// A failure of a script or of a file as the program tells it: bad input,
// which names its file and line, as it is; any other after the program's
// name.
std::string Telling(const vel::Status& iFailure);

}  // namespace studio
