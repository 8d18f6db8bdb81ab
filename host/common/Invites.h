// The invite that a leader makes for its session and that each observer takes
// part with: --invite FILE on both sides (the leader writes the file, or reads
// it again when it starts again; an observer reads it, or standard input for
// -). Its content is never on a command line nor in a message. The leader's
// signing key stays with the leader: kept on its machine when it writes an
// invite file (LeaderKeyFile), else only in the process.
#pragma once

#include <CLI/CLI.hpp>

#include <memory>
#include <string>

#include "LeaderKeyFile.h"
#include "Options.h"
#include "vel/service/Invite.h"

namespace coreview {

// --invite for a leader (iLeader) or an observer.
void AddInviteOption(CLI::App& ioCommand, Options& oOptions, bool iLeader);
// The leader's: read from --invite FILE when the file is there (a leader
// that starts again keeps its observers; it must name iSession, and this
// machine must hold its key), else made anew, and written to FILE when one is
// named. oKey: the key kept for an invite file, which must last as long as
// the leader leads.
vel::Expected<vel::Invite> LeaderInvite(const Options& iOptions, const std::string& iSession,
                                        std::unique_ptr<LeaderKeyFile>& oKey);
// An observer's: from --invite FILE, or a line of input iInput for "-"
// (typed without its echo at a terminal). Its session is iOptions.session
// when that is given.
vel::Expected<vel::Invite> ObserverInvite(const Options& iOptions, int iInput);

}  // namespace coreview
