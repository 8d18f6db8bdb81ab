#include "Config.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string_view>
#include <vector>

#include "FileMessages.h"
#include "Script.h"
#include "SecretFiles.h"
#include "Suggest.h"
#include "vel/frame/ShortText.h"

namespace coreview {
namespace {

struct Key {
  const char* name;
  std::string Options::*field;
  bool isFile;
};

constexpr Key kKeys[] = {
    {"nats", &Options::nats, false},
    {"user", &Options::user, false},
    {"password-file", &Options::passwordFile, true},
    {"token-file", &Options::tokenFile, true},
    {"creds", &Options::credentials, true},
    {"tls-ca", &Options::tlsCa, true},
    {"tls-cert", &Options::tlsCertificate, true},
    {"tls-key", &Options::tlsKey, true},
    {"observer-user", &Options::observerUser, false},
    {"observer-password-file", &Options::observerPasswordFile, true},
    {"timeout", &Options::timeout, false},
    {"leader-wait", &Options::leaderWait, false},
    {"websocket", &Options::websocket, false},
    {"web-page", &Options::webPage, false},
    {"web-models", &Options::webModels, true},
};

const Key* FindKey(std::string_view iName) {
  for (const Key& key : kKeys)
    if (iName == key.name) return &key;
  return nullptr;
}

std::string_view Trimmed(std::string_view iText) {
  const std::size_t first = iText.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  return iText.substr(first, iText.find_last_not_of(" \t\r") - first + 1);
}

// The line without its comment: "#" at its start or after a blank begins
// one, so that a value may say what it is for ("timeout = 5s  # slow VPN").
std::string_view WithoutComment(std::string_view iLine) {
  for (std::size_t at = iLine.find('#'); at != std::string_view::npos; at = iLine.find('#', at + 1))
    if (at == 0 || iLine[at - 1] == ' ' || iLine[at - 1] == '\t') return iLine.substr(0, at);
  return iLine;
}

// A setting of the environment, "" when it is not set.
std::string_view Environment(const char* iName) {
  const char* value = std::getenv(iName);
  return value ? value : "";
}

// Why a setting is refused, "" when it is good. A secret is never echoed.
std::string Refusal(std::string_view iName, std::string_view iValue) {
  if (iName == "password" || iName == "token")
    return "the config file holds no " + std::string(iName) + ": put it in a file of its own and " +
           "name that file with " + std::string(iName) + "-file";
  const Key* key = FindKey(iName);
  if (!key) {
    std::vector<std::string> names;
    for (const Key& each : kKeys) names.emplace_back(each.name);
    return "unknown setting " + vel::Quoted(iName) + DidYouMean(iName, names);
  }
  if (iValue.empty()) return std::string(iName) + " has no value";
  if (iName == "websocket" && UrlNamesUser(iValue))
    return "websocket may name no user and no password: browsers give their own";
  if (iName == "nats") {
    const std::vector<ServerUrl> urls = ServerUrls(iValue);
    if (std::any_of(urls.begin(), urls.end(),
                    [](const ServerUrl& iUrl) { return iUrl.namesPassword; }))
      return "the config file holds no password: the URL of nats may name a user, and "
             "password-file the file of the password";
    if (std::string why = ServerSchemeProblem(iValue); !why.empty()) return "nats " + why;
  }
  return "";
}

}  // namespace

std::filesystem::path DefaultConfigFile() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg == '/') return std::filesystem::path(xdg) / "coreview" / "config";
  const char* home = std::getenv("HOME");
  if (home && *home) return std::filesystem::path(home) / ".config" / "coreview" / "config";
  return {};
}

vel::Expected<ConfigSettings> ReadConfig(const std::filesystem::path& iFile) {
  std::error_code error;
  if (std::filesystem::is_directory(iFile, error))
    return vel::Status::Failed(FileMessage(iFile.string(), "is a folder, not a config file"));
  // It names the servers and the CA to trust: nobody else may change it.
  if (vel::Status trusted = CheckTrustedFile(iFile, "config"); !trusted) return trusted;
  std::ifstream in(iFile, std::ios::binary);
  if (!in) return vel::Status::Failed(CannotRead(iFile.string(), errno));
  ConfigSettings settings;
  std::string text;
  for (int number = 1; std::getline(in, text); ++number) {
    const auto refused = [&](const std::string& iReason) {
      return vel::Status::Failed(iFile.string() + ":" + std::to_string(number) + ": " + iReason);
    };
    // Some editors begin a UTF-8 file with a byte order mark.
    std::string_view line = text;
    if (number == 1 && line.starts_with(kByteOrderMark)) line.remove_prefix(kByteOrderMark.size());
    line = Trimmed(WithoutComment(line));
    if (line.empty()) continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return refused("expected NAME = VALUE");
    const std::string_view name = Trimmed(line.substr(0, equals));
    const std::string_view value = Trimmed(line.substr(equals + 1));
    if (std::string why = Refusal(name, value); !why.empty()) return refused(why);
    if (const auto given = settings.find(name); given != settings.end())
      return refused(std::string(name) + " is set already on line " +
                     std::to_string(given->second.line));
    std::string whole(value);
    if (FindKey(name)->isFile) whole = (iFile.parent_path() / whole).lexically_normal().string();
    settings.emplace(std::string(name), ConfigSetting{std::move(whole), number});
  }
  return settings;
}

void AddConfigOption(CLI::App& ioCommand, Options& oOptions) {
  ioCommand
      .add_option("--config", oOptions.config,
                  "Read the NATS settings from FILE (default: $XDG_CONFIG_HOME/coreview/config "
                  "or ~/.config/coreview/config)")
      ->type_name("FILE");
}

vel::Status ApplyConfig(const CLI::App& iCommand, Options& ioOptions, bool iServer) {
  // Only a review through a server reads it: one in this process needs nothing of it.
  if (!iCommand.get_option_no_throw("--config") || (!iServer && ioOptions.nats.empty()))
    return vel::Status();
  // The environment comes between the command line and the config file.
  const std::string_view url = Environment(kServerVariable);
  const bool serverGiven = !ioOptions.nats.empty() || !iServer;
  if (!serverGiven && !url.empty()) {
    if (std::string why = ServerSchemeProblem(url); !why.empty())
      return vel::Status::Failed(std::string(kServerVariable) + " " + why);
    ioOptions.nats = url;
  }
  const std::map<std::string_view, bool> fromEnvironment = {
      {"nats", serverGiven || !url.empty()},
      {"password-file", !Environment(kPasswordVariable).empty()},
      {"token-file", !Environment(kTokenVariable).empty()}};
  if (ioOptions.config.empty()) {
    const std::filesystem::path file = DefaultConfigFile();
    std::error_code error;
    if (file.empty() || !std::filesystem::exists(file, error)) return vel::Status();
    ioOptions.config = file.string();
  }
  const vel::Expected<ConfigSettings> settings = ReadConfig(ioOptions.config);
  if (!settings) return settings.GetStatus();
  for (const auto& [name, setting] : *settings) {
    if (const auto given = fromEnvironment.find(name);
        given != fromEnvironment.end() && given->second)
      continue;
    const CLI::Option* option = iCommand.get_option_no_throw("--" + name);
    if (!option || option->count() != 0) continue;
    ioOptions.*FindKey(name)->field = setting.value;
    if (name == "nats") ioOptions.natsFromConfig = true;
  }
  return vel::Status();
}

}  // namespace coreview
