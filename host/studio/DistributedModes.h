// coreview-studio's modes between processes, one window per process on any
// machines, through a NATS server: the leader's and each observer's. Each
// runs Qt's event loop (a QApplication is there) until its window is closed,
// its script is over or the program is stopped, and answers the exit status.
#pragma once

#include <string>

#include "Options.h"
#include "Script.h"

namespace studio {

// The leader: with a script, plays it through the window once the observers
// asked for have come, and ends as coreview lead --script does (0, 1 when an
// expect failed, 2 for bad input); without one, the person drives it, and the
// state table and JSON follow when the window is closed. iScript is the
// --script read whole.
int Lead(const coreview::Options& iOptions, coreview::Script iScript,
         const std::string& iScreenshots);

// An observer: its window follows the leader's until it is closed, the
// session's end told in it; its final state to --json then. 0, or 2 when it
// could not take part. With iScreenshots, a picture each time its frame changed.
int Observe(const coreview::Options& iOptions, const std::string& iScreenshots);

}  // namespace studio
