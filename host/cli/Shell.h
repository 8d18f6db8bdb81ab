// "coreview shell": the script's commands typed at a prompt, a line of the
// state after each one, the whole table on "print".
#pragma once

#include <functional>
#include <ostream>
#include <string>

#include "Runner.h"

namespace coreview {

// Reads commands until the end of input or "quit"; bad input is told and the
// shell goes on. Answers the exit status: 2 when input that was not typed at
// a terminal had bad lines, else 1 when an expect failed, else 0; or the
// failure of the review that ended it. iIdle runs now and then while the
// prompt waits at a terminal (a distributed leader hears of newcomers
// meanwhile).
vel::Expected<int> RunShell(Runner& ioRunner, std::ostream& oOut, std::ostream& oErr,
                            const std::function<void()>& iIdle = {});

// Writes a whole line to oStream, never over the prompt: while the shell's
// prompt waits at a terminal, it is taken down, the line written, and the
// prompt shown again below it with what was typed so far.
void Say(std::ostream& oStream, const std::string& iLine);

}  // namespace coreview
