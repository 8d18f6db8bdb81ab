// The subcommands that hold a co-review through a NATS server, alike in every
// program that has them: lead and observe, with the connection's options,
// the config file and the outputs.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

#include "Options.h"

namespace coreview {

// --session, --invite (the file it writes, or reads again), the NATS options,
// --config, --script, --observers (none to wait for unless given), --trace,
// --trace-pointers, --json and --quiet.
void AddLeadOptions(CLI::App& ioLead, Options& oOptions);
// --session (else the invite's), --invite (the file it reads, - for standard
// input), the NATS options, --config, --leader-wait, --name, --trace,
// --trace-pointers, --json and --quiet.
void AddObserveOptions(CLI::App& ioObserve, Options& oOptions);
// --document FILE, as often as wanted.
void AddDocumentOption(CLI::App& ioCommand, Options& oOptions);

// After parsing lead or observe: a server URL on the command line that names
// credentials refused, the settings its command line left out taken from
// the config file, then the server checked.
// Bad input: the command line is wrong, and its usage helps; a failure: the
// config file cannot be read or holds a bad line ("FILE:LINE: reason").
vel::Status CompleteSessionOptions(const CLI::App& iCommand, Options& ioOptions);

}  // namespace coreview
