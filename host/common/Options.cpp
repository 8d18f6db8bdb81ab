#include "Options.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string_view>
#include <utility>

#include "FileMessages.h"
#include "SecretFiles.h"
#include "vel/frame/ShortText.h"
#include "vel/service/Duration.h"

namespace coreview {

namespace {

#if VEL_NATS
std::string Setting(const char* iName) {
  const char* value = std::getenv(iName);
  return value ? value : "";
}
#endif

}  // namespace

void AddCommonOptions(CLI::App& ioCommand, Options& oOptions, bool iJson) {
  ioCommand.add_option("--observers", oOptions.observers, "Observers besides the leader")
      ->type_name("N")
      ->check(ObserverCount())
      ->capture_default_str();
  ioCommand
      .add_option("--trace", oOptions.trace,
                  "Write every module trace line to FILE (- for standard output) as 'NAME: LINE'")
      ->type_name("FILE");
  ioCommand.add_flag("--trace-pointers", oOptions.tracePointers,
                     "Let trace lines show object addresses (runs then differ)");
  AddQuietOption(ioCommand, oOptions);
  if (iJson)
    ioCommand
        .add_option(
            "--json", oOptions.json,
            "Write the final state of every participant as JSON to FILE (- for standard output)")
        ->type_name("FILE");
}

void AddQuietOption(CLI::App& ioCommand, Options& oOptions) {
  ioCommand.add_flag("--quiet", oOptions.quiet,
                     "Show no progress of long loads (a terminal shows it on standard error)");
}

CLI::Validator ObserverCount() {
  return CLI::Validator(
      [](const std::string& iText) -> std::string {
        int count = 0;
        const char* end = iText.data() + iText.size();
        const auto [stop, error] = std::from_chars(iText.data(), end, count);
        if (iText.empty() || stop != end || error == std::errc::invalid_argument)
          return vel::Quoted(iText) + " is not a number";
        if (error != std::errc() || count < 0 || count > kMaxObservers)
          return "from 0 to " + std::to_string(kMaxObservers) + ", not " + vel::ShortText(iText);
        return "";
      },
      "0.." + std::to_string(kMaxObservers));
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
  ioCommand
      .add_option("--timeout", oOptions.timeout,
                  "A participant silent that long has left (default 3s; away after a third)")
      ->type_name("DURATION");
}

void AddLeaderWaitOption(CLI::App& ioCommand, Options& oOptions) {
  ioCommand
      .add_option("--leader-wait", oOptions.leaderWait,
                  "How long to wait for a silent leader to come back, or for a leader never "
                  "heard to come (default 5m)")
      ->type_name("DURATION");
}

void AddObserverCredentialOptions(CLI::App& ioCommand, Options& oOptions) {
  ioCommand
      .add_option("--observer-user", oOptions.observerUser,
                  "NATS user of each observer started, {name} standing for its name")
      ->type_name("NAME");
  ioCommand
      .add_option("--observer-password-file", oOptions.observerPasswordFile,
                  "File of each observer's NATS password, {name} standing for its name")
      ->type_name("FILE");
}

std::vector<ServerUrl> ServerUrls(std::string_view iList) {
  std::vector<ServerUrl> urls;
  for (std::size_t at = 0; at <= iList.size();) {
    const std::size_t comma = std::min(iList.find(',', at), iList.size());
    std::string_view text = iList.substr(at, comma - at);
    at = comma + 1;
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    ServerUrl url{text, {}, false, false};
    std::string_view authority = text;
    if (const std::size_t scheme = text.find("://"); scheme != std::string_view::npos) {
      url.scheme = text.substr(0, scheme);
      authority = text.substr(scheme + 3);
    }
    // "user[:password]@host": a NATS URL has no path, and a password may hold a "/".
    if (const std::size_t user = authority.rfind('@'); user != std::string_view::npos) {
      url.namesUser = true;
      url.namesPassword = authority.substr(0, user).find(':') != std::string_view::npos;
    }
    urls.push_back(url);
  }
  return urls;
}

std::string ServerSchemeProblem(std::string_view iList) {
  for (const ServerUrl& url : ServerUrls(iList))
    if (!url.scheme.empty() && url.scheme != "nats" && url.scheme != "tls")
      return "takes servers as nats://HOST:PORT (tls://HOST:PORT for TLS), not " +
             vel::ShortText(url.scheme) + "://";
  return "";
}

bool UrlNamesUser(std::string_view iUrls) {
  const std::vector<ServerUrl> urls = ServerUrls(iUrls);
  return std::any_of(urls.begin(), urls.end(),
                     [](const ServerUrl& iUrl) { return iUrl.namesUser; });
}

vel::Status CheckCommandLineUrl(const CLI::App& iCommand, const std::string& iUrl) {
  if (const CLI::Option* websocket = iCommand.get_option_no_throw("--websocket");
      websocket && websocket->count() != 0 && UrlNamesUser(websocket->as<std::string>()))
    return vel::Status::BadInput(
        "--websocket may name no user and no password: browsers give their own");
  const CLI::Option* nats = iCommand.get_option_no_throw("--nats");
  if (!nats || nats->count() == 0) return vel::Status();
  if (UrlNamesUser(iUrl))
    return vel::Status::BadInput(
        "--nats may name no user and no password (every process list shows the command line): "
        "give the user with --user and the password in a file with --password-file (or a token "
        "with --token-file)");
  if (std::string why = ServerSchemeProblem(iUrl); !why.empty())
    return vel::Status::BadInput("--nats " + why);
  return vel::Status();
}

std::string ForObserver(const std::string& iTemplate, const std::string& iName) {
  std::string text = iTemplate;
  for (std::size_t at; (at = text.find("{name}")) != std::string::npos;) text.replace(at, 6, iName);
  return text;
}

#if VEL_NATS
namespace {

// Nothing for an option not given.
vel::Expected<std::optional<std::chrono::milliseconds>> DurationOption(const std::string& iText,
                                                                       const char* iOption) {
  if (iText.empty()) return std::optional<std::chrono::milliseconds>();
  const std::optional<std::chrono::milliseconds> duration = vel::ParseDuration(iText);
  if (!duration)
    return vel::Status::BadInput(
        std::string(iOption) + " takes a duration such as 3s or 1500ms, not " + vel::Quoted(iText));
  return duration;
}

// The secret of a file, else of the setting. The NATS library keeps it in
// memory of its own, to connect again.
vel::Expected<std::string> Secret(const std::string& iFile, const char* iWhat,
                                  const char* iSetting) {
  if (iFile.empty()) return Setting(iSetting);
  const vel::Expected<vel::SecretText> text = ReadSecretFile(iFile, iWhat);
  if (!text) return text.GetStatus();
  return std::string(text->begin(), text->end());
}

}  // namespace

vel::Expected<vel::DistributedSettings> SessionSettings(const Options& iOptions,
                                                        const std::string& iSession) {
  vel::DistributedSettings settings;
  settings.session = iSession;
  for (const std::string& url : vel::SplitUrls(iOptions.nats))
    if (url.empty()) return vel::Status::BadInput("--nats lists an empty server address");
  settings.nats.url = iOptions.nats;
  const auto timeout = DurationOption(iOptions.timeout, "--timeout");
  if (!timeout) return timeout.GetStatus();
  if (*timeout) {
    if (**timeout < vel::kShortestTimeout)
      return vel::Status::BadInput(
          "--timeout is at least " + vel::FormatDuration(vel::kShortestTimeout) +
          ": signs of life go out every " + vel::FormatDuration(settings.heartbeat));
    settings.SetTimeout(**timeout);
  }
  const auto wait = DurationOption(iOptions.leaderWait, "--leader-wait");
  if (!wait) return wait.GetStatus();
  if (*wait) settings.leaderWait = **wait;
  settings.nats.user = iOptions.user;
  vel::Expected<std::string> password =
      Secret(iOptions.passwordFile, "password", kPasswordVariable);
  if (!password) return password.GetStatus();
  settings.nats.password = std::move(*password);
  vel::Expected<std::string> token = Secret(iOptions.tokenFile, "token", kTokenVariable);
  if (!token) return token.GetStatus();
  settings.nats.token = std::move(*token);
  // Files named for the library: told here in words of our own; those that
  // hold secrets are their owner's only.
  for (const auto& [file, what] :
       {std::pair{iOptions.credentials, "credentials"}, std::pair{iOptions.tlsKey, "TLS key"}})
    if (!file.empty())
      if (vel::Status checked = CheckPrivateFile(file, what); !checked) return checked;
  // The CA says which servers to trust: nobody else may change it.
  if (!iOptions.tlsCa.empty())
    if (vel::Status trusted = CheckTrustedFile(iOptions.tlsCa, "TLS CA"); !trusted) return trusted;
  if (!iOptions.tlsCertificate.empty() && access(iOptions.tlsCertificate.c_str(), R_OK) != 0)
    return vel::Status::Failed(CannotRead(iOptions.tlsCertificate, errno));
  if (iOptions.tlsCertificate.empty() != iOptions.tlsKey.empty())
    return vel::Status::BadInput("--tls-cert and --tls-key go together");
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
