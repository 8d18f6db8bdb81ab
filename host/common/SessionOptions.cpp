#include "SessionOptions.h"

#include "Config.h"
#include "Invites.h"

namespace coreview {
namespace {

// --session, the invite, the connection and the config file: what both
// sides need. An observer's session is its invite's unless given.
void AddConnectionOptions(CLI::App& ioCommand, Options& oOptions, bool iLeader) {
  CLI::Option* session =
      ioCommand
          .add_option("--session", oOptions.session,
                      iLeader ? "Session id: letters, digits, '-' and '_'"
                              : "Session id: letters, digits, '-' and '_' (default: the invite's)")
          ->type_name("ID");
  if (iLeader) session->required();
  AddInviteOption(ioCommand, oOptions, iLeader);
  // --nats may come from the environment or the config file.
  AddNatsOptions(ioCommand, oOptions, false);
  ioCommand.get_option("--nats")->description(
      "NATS server URL (else $NATS_URL, else nats in the config file)");
  AddConfigOption(ioCommand, oOptions);
}

void AddOutputOptions(CLI::App& ioCommand, Options& oOptions, const char* iJson) {
  ioCommand.add_option("--trace", oOptions.trace, "Write this process's trace lines to FILE")
      ->type_name("FILE");
  ioCommand.add_flag("--trace-pointers", oOptions.tracePointers,
                     "Let trace lines show object addresses");
  ioCommand.add_option("--json", oOptions.json, iJson)->type_name("FILE");
  AddQuietOption(ioCommand, oOptions);
}

}  // namespace

void AddLeadOptions(CLI::App& ioLead, Options& oOptions) {
  AddConnectionOptions(ioLead, oOptions, true);
  ioLead
      .add_option("--script", oOptions.script,
                  "Script to run (else the person leads, at a prompt or in a window)")
      ->type_name("FILE");
  // The leader waits for nobody unless told: its observers come when they will.
  ioLead.preparse_callback([&oOptions](std::size_t) { oOptions.observers = 0; });
  ioLead.add_option("--observers", oOptions.observers, "Observers to wait for before the script")
      ->type_name("N")
      ->check(ObserverCount());
  AddOutputOptions(ioLead, oOptions, "Write the final state of every participant to FILE");
  ioLead
      .add_option("--websocket", oOptions.websocket,
                  "The server's WebSocket listener (ws:// or wss://): show the link that opens "
                  "coreview-web as an observer")
      ->type_name("URL");
  ioLead
      .add_option("--web-page", oOptions.webPage,
                  "Where browsers open coreview-web (default: " + std::string(kDefaultWebPage) +
                      ", what ./run web serves)")
      ->type_name("URL");
  ioLead
      .add_option("--web-models", oOptions.webModels,
                  "Store the shared STEP documents' models for browsers in DIR (coreview-web's "
                  "models/ folder), encrypted for the session")
      ->type_name("DIR");
  ioLead
      .add_option("--web-link", oOptions.webLink,
                  "Write the browsers' link to FILE (only its owner may read it) instead of "
                  "showing it")
      ->type_name("FILE");
}

void AddObserveOptions(CLI::App& ioObserve, Options& oOptions) {
  AddConnectionOptions(ioObserve, oOptions, false);
  AddLeaderWaitOption(ioObserve, oOptions);
  ioObserve.add_option("--name", oOptions.name, "This observer's name (else the leader gives one)")
      ->type_name("NAME");
  AddOutputOptions(ioObserve, oOptions, "Write this observer's final state to FILE");
}

void AddDocumentOption(CLI::App& ioCommand, Options& oOptions) {
  ioCommand
      .add_option("--document", oOptions.documents,
                  "Read a STEP file as a document before anything runs (as 'load FILE')")
      ->type_name("FILE")
      ->allow_extra_args(false);
}

vel::Status CompleteSessionOptions(const CLI::App& iCommand, Options& ioOptions) {
  if (vel::Status checked = CheckCommandLineUrl(iCommand, ioOptions.nats); !checked) return checked;
  if (vel::Status applied = ApplyConfig(iCommand, ioOptions, true); !applied) return applied;
  if (ioOptions.nats.empty())
    return vel::Status::BadInput("--nats is required (or nats in the config file)");
  return vel::Status();
}

}  // namespace coreview
