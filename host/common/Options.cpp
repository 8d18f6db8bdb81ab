#include "Options.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <utility>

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

// Why iFile cannot be written, without creating it; "" when it can.
std::string CheckWritable(const std::filesystem::path& iFile) {
  namespace fs = std::filesystem;
  std::error_code error;
  const std::string cannot = "cannot write " + vel::ShortText(iFile.string()) + ": ";
  if (fs::is_directory(iFile, error)) return cannot + "it is a folder";
  if (fs::exists(iFile, error))
    return access(iFile.c_str(), W_OK) == 0 ? "" : cannot + std::strerror(errno);
  const fs::path folder = iFile.has_parent_path() ? iFile.parent_path() : fs::path(".");
  if (!fs::is_directory(folder, error))
    return cannot + "there is no folder " + vel::ShortText(folder.string());
  return access(folder.c_str(), W_OK | X_OK) == 0 ? "" : cannot + std::strerror(errno);
}

// Whether the two names lead to one file, made or to be made.
bool SameFile(const std::string& iA, const std::string& iB) {
  namespace fs = std::filesystem;
  std::error_code error;
  if (fs::equivalent(iA, iB, error)) return true;
  const auto resolved = [&error](const std::string& iName) {
    return fs::weakly_canonical(fs::absolute(iName, error), error);
  };
  return resolved(iA) == resolved(iB);
}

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
  if (iJson)
    ioCommand
        .add_option(
            "--json", oOptions.json,
            "Write the final state of every participant as JSON to FILE (- for standard output)")
        ->type_name("FILE");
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

std::string CheckOutputFiles(const Options& iOptions) {
  if (iOptions.json == "-" && iOptions.trace == "-")
    return "--json - and --trace - cannot both use standard output";
  const std::pair<const char*, const std::string*> outputs[] = {{"--json", &iOptions.json},
                                                                {"--trace", &iOptions.trace}};
  for (const auto& [option, file] : outputs) {
    if (file->empty() || *file == "-") continue;
    if (!iOptions.script.empty() && iOptions.script != "-" && SameFile(*file, iOptions.script))
      return std::string(option) + " would overwrite the script " + vel::ShortText(*file);
    if (std::string why = CheckWritable(*file); !why.empty()) return why;
  }
  if (!iOptions.json.empty() && iOptions.json != "-" && !iOptions.trace.empty() &&
      SameFile(iOptions.json, iOptions.trace))
    return "--json and --trace name the same file " + vel::ShortText(iOptions.json);
  return "";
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
                  "How long to wait for a silent leader to come back (default 5m)")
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

bool UrlNamesUser(std::string_view iUrls) {
  // "scheme://user[:password]@host...": an @ before the path, in any URL of
  // the list.
  bool named = false;
  for (std::string_view rest = iUrls; !rest.empty() && !named;) {
    const std::size_t comma = rest.find(',');
    std::string_view url = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    if (const std::size_t scheme = url.find("://"); scheme != std::string_view::npos)
      url.remove_prefix(scheme + 3);
    named = url.substr(0, url.find('/')).find('@') != std::string_view::npos;
  }
  return named;
}

std::string CommandLineUrlProblem(const CLI::App& iCommand, const std::string& iUrl) {
  if (const CLI::Option* websocket = iCommand.get_option_no_throw("--websocket");
      websocket && websocket->count() != 0 && UrlNamesUser(websocket->as<std::string>()))
    return "--websocket may name no user and no password: browsers give their own";
  const CLI::Option* nats = iCommand.get_option_no_throw("--nats");
  if (!nats || nats->count() == 0 || !UrlNamesUser(iUrl)) return "";
  return "--nats may name no user and no password (every process list shows the command line): "
         "give the user with --user and the password in a file with --password-file (or a "
         "token with --token-file)";
}

std::string ForObserver(const std::string& iTemplate, const std::string& iName) {
  std::string text = iTemplate;
  for (std::size_t at; (at = text.find("{name}")) != std::string::npos;) text.replace(at, 6, iName);
  return text;
}

#if VEL_NATS
namespace {

std::optional<std::chrono::milliseconds> DurationOption(const std::string& iText,
                                                        const char* iOption) {
  if (iText.empty()) return std::nullopt;
  const std::optional<std::chrono::milliseconds> duration = vel::ParseDuration(iText);
  if (!duration)
    throw std::runtime_error(std::string(iOption) + " takes a duration such as 3s or 1500ms, not " +
                             vel::Quoted(iText));
  return duration;
}

}  // namespace

vel::DistributedSettings SessionSettings(const Options& iOptions, const std::string& iSession) {
  vel::DistributedSettings settings;
  settings.session = iSession;
  for (const std::string& url : vel::SplitUrls(iOptions.nats))
    if (url.empty()) throw std::runtime_error("--nats lists an empty server address");
  settings.nats.url = iOptions.nats;
  if (const auto timeout = DurationOption(iOptions.timeout, "--timeout")) {
    if (*timeout < vel::kShortestTimeout)
      throw std::runtime_error(
          "--timeout is at least " + vel::FormatDuration(vel::kShortestTimeout) +
          ": signs of life go out every " + vel::FormatDuration(settings.heartbeat));
    settings.SetTimeout(*timeout);
  }
  if (const auto wait = DurationOption(iOptions.leaderWait, "--leader-wait"))
    settings.leaderWait = *wait;
  settings.nats.user = iOptions.user;
  // The NATS library keeps them in memory of its own, to connect again.
  const auto fromFile = [](const std::string& iFile, const std::string& iWhat) {
    const vel::SecretText text = ReadSecretFile(iFile, iWhat);
    return std::string(text.begin(), text.end());
  };
  settings.nats.password = iOptions.passwordFile.empty()
                               ? Setting("COREVIEW_NATS_PASSWORD")
                               : fromFile(iOptions.passwordFile, "password");
  settings.nats.token = iOptions.tokenFile.empty() ? Setting("COREVIEW_NATS_TOKEN")
                                                   : fromFile(iOptions.tokenFile, "token");
  // Files named for the library: told here in words of our own; those that
  // hold secrets are their owner's only.
  for (const auto& [file, what] :
       {std::pair{iOptions.credentials, "credentials"}, std::pair{iOptions.tlsKey, "TLS key"}})
    if (!file.empty()) CheckPrivateFile(file, what);
  // The CA says which servers to trust: nobody else may change it.
  if (!iOptions.tlsCa.empty()) CheckTrustedFile(iOptions.tlsCa, "TLS CA");
  if (!iOptions.tlsCertificate.empty() && !std::ifstream(iOptions.tlsCertificate))
    throw std::runtime_error("cannot read the TLS certificate file " + iOptions.tlsCertificate);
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
