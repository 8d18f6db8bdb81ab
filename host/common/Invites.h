// The invite that a leader makes for its session and that each observer takes
// part with: --invite FILE on both sides (the leader writes the file, or reads
// it again when it starts again; an observer reads it, or standard input for
// -). Its content is never on a command line nor in a message.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

#include "Options.h"
#include "vel/service/Invite.h"

namespace coreview {

// --invite for a leader (iLeader) or an observer.
void AddInviteOption(CLI::App& ioCommand, Options& oOptions, bool iLeader);
// The leader's: read from --invite FILE when the file is there (a leader
// that starts again keeps its observers; it must name iSession), else made
// anew, and written to FILE when one is named. Throws std::runtime_error.
vel::Invite LeaderInvite(const Options& iOptions, const std::string& iSession);
// An observer's: from --invite FILE, or a line of input iInput for "-"
// (typed without its echo at a terminal). Its session is iOptions.session
// when that is given. Throws std::runtime_error.
vel::Invite ObserverInvite(const Options& iOptions, int iInput);

}  // namespace coreview
