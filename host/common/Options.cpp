#include "Options.h"

#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace coreview {

#if VEL_NATS
namespace {

// The first line of a file of secrets; its content never appears in a message.
std::string ReadSecret(const std::string& iFile, const char* iWhat) {
  std::ifstream in(iFile, std::ios::binary);
  std::string secret;
  if (!in || !std::getline(in, secret))
    throw std::runtime_error(std::string("cannot read the ") + iWhat + " file " + iFile);
  while (!secret.empty() && (secret.back() == '\r' || secret.back() == ' ')) secret.pop_back();
  return secret;
}

std::string Setting(const char* iName) {
  const char* value = std::getenv(iName);
  return value ? value : "";
}

}  // namespace
#endif

void AddCommonOptions(CLI::App& ioCommand, Options& oOptions, bool iJson) {
  ioCommand.add_option("--observers", oOptions.observers, "Observers besides the leader")
      ->type_name("N")
      ->check(CLI::Range(0, kMaxObservers))
      ->capture_default_str();
  ioCommand
      .add_option("--trace", oOptions.trace,
                  "Write every module trace line to FILE (- for standard output) as 'NAME: LINE'")
      ->type_name("FILE");
  ioCommand.add_flag("--trace-pointers", oOptions.tracePointers,
                     "Let trace lines show object addresses (runs then differ)");
  if (iJson)
    ioCommand
        .add_option(
            "--json", oOptions.json,
            "Write the final state of every participant as JSON to FILE (- for standard output)")
        ->type_name("FILE");
}

void AddNatsOptions(CLI::App& ioCommand, Options& oOptions, bool iRequired) {
  auto* nats = ioCommand
                   .add_option("--nats", oOptions.nats,
                               "NATS server URL: each participant is a process of its own")
                   ->type_name("URL");
  if (iRequired) nats->required();
  ioCommand.add_option("--user", oOptions.user, "NATS user name")->type_name("NAME");
  ioCommand
      .add_option("--password-file", oOptions.passwordFile,
                  "File holding the NATS password (else $COREVIEW_NATS_PASSWORD)")
      ->type_name("FILE");
  ioCommand
      .add_option("--token-file", oOptions.tokenFile,
                  "File holding a NATS token (else $COREVIEW_NATS_TOKEN)")
      ->type_name("FILE");
  ioCommand.add_option("--creds", oOptions.credentials, "NATS credentials file")->type_name("FILE");
  ioCommand.add_option("--tls-ca", oOptions.tlsCa, "CA certificates to trust (turns TLS on)")
      ->type_name("FILE");
  ioCommand.add_option("--tls-cert", oOptions.tlsCertificate, "Client certificate for TLS")
      ->type_name("FILE");
  ioCommand.add_option("--tls-key", oOptions.tlsKey, "Client certificate's key")->type_name("FILE");
}

#if VEL_NATS
vel::DistributedSettings SessionSettings(const Options& iOptions, const std::string& iSession) {
  vel::DistributedSettings settings;
  settings.session = iSession;
  settings.nats.url = iOptions.nats;
  settings.nats.user = iOptions.user;
  settings.nats.password = iOptions.passwordFile.empty()
                               ? Setting("COREVIEW_NATS_PASSWORD")
                               : ReadSecret(iOptions.passwordFile, "password");
  settings.nats.token = iOptions.tokenFile.empty() ? Setting("COREVIEW_NATS_TOKEN")
                                                   : ReadSecret(iOptions.tokenFile, "token");
  // Files named for the library: told here in words of our own.
  for (const auto& [file, what] :
       {std::pair{iOptions.credentials, "credentials"}, std::pair{iOptions.tlsCa, "TLS CA"},
        std::pair{iOptions.tlsCertificate, "TLS certificate"},
        std::pair{iOptions.tlsKey, "TLS key"}})
    if (!file.empty() && !std::ifstream(file))
      throw std::runtime_error(std::string("cannot read the ") + what + " file " + file);
  if (iOptions.tlsCertificate.empty() != iOptions.tlsKey.empty())
    throw std::runtime_error("--tls-cert and --tls-key go together");
  settings.nats.credentialsFile = iOptions.credentials;
  settings.nats.caFile = iOptions.tlsCa;
  settings.nats.certificateFile = iOptions.tlsCertificate;
  settings.nats.keyFile = iOptions.tlsKey;
  return settings;
}
#endif

std::string NewSessionId() {
  std::random_device device;
  std::ostringstream id;
  id << "run-" << getpid() << "-" << std::hex << device();
  return id.str();
}

}  // namespace coreview
