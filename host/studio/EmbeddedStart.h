// How the embedded mode begins: the co-review running and the leader on the
// documents given (each file read as the verb load reads it), else on the
// Bracket sample. A file that cannot be read is told in every window and on
// the error stream; the person goes on without it.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace studio {

class EmbeddedShownReview;
class Studio;

// iDone(true) once every command has run, false when a file was not read.
void StartEmbedded(EmbeddedShownReview& ioReview, Studio& ioStudio,
                   const std::vector<std::string>& iFiles, std::ostream& oErrors,
                   const std::function<void(bool iAllRead)>& iDone);

}  // namespace studio
