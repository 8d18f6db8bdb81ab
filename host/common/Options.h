// The command-line options that every program holding co-reviews shares, and
// the distributed settings made from them. Secrets are named by files or
// settings, never given on the command line.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <string_view>
#include <vector>

#include "Limits.h"
#include "vel/frame/Status.h"
#if VEL_NATS
#include "vel/nats/SessionLink.h"
#endif

namespace coreview {
// Exit status for bad usage or bad input.
inline constexpr int kBadInput = 2;
// Exit status when memory ran out.
inline constexpr int kOutOfMemory = 3;

// The environment's settings, between the command line and the config file:
// the server (of a command that needs one), the NATS password and token.
inline constexpr const char* kServerVariable = "NATS_URL";
inline constexpr const char* kPasswordVariable = "COREVIEW_NATS_PASSWORD";
inline constexpr const char* kTokenVariable = "COREVIEW_NATS_TOKEN";

// Where browsers open coreview-web unless told: what ./run web serves.
inline constexpr std::string_view kDefaultWebPage = "http://127.0.0.1:8080/";

struct Options {
  int observers = 2;
  std::string script;
  std::string trace;
  std::string json;
  bool tracePointers = false;
  bool quiet = false;                  // no progress of long work at a terminal
  std::vector<std::string> documents;  // --document: files read before anything runs
  // Distributed mode.
  std::string nats;
  std::string session;
  std::string name;
  std::string user;
  std::string passwordFile;
  std::string tokenFile;
  std::string credentials;
  std::string tlsCa;
  std::string tlsCertificate;
  std::string tlsKey;
  // run and demo: the credentials of each observer they start, {name} in
  // them standing for its name; else the leader's.
  std::string observerUser;
  std::string observerPasswordFile;
  std::string invite;      // lead: the file it writes or reads again; observe: the one it reads
  std::string websocket;   // lead: the server's WebSocket listener, for browsers
  std::string webPage;     // lead: where browsers open coreview-web
  std::string webLink;     // lead: the file it writes the browsers' link to
  std::string webModels;   // lead: the folder of models for browsers (the site's models/)
  std::string config;      // the config file: given, or the default one once read
  std::string timeout;     // a silent participant has left after that long
  std::string leaderWait;  // an observer waits that long for a silent or unheard leader
  bool natsFromConfig = false;  // the server came from the config file
  bool gatherTrace = false;
  bool ephemeral = false;    // an observer that keeps no key for a restart
  bool leaderFiles = false;  // observe: read the leader's files (coreview run's own observers)
  // observe: the documents of the leader's script follow the invite on
  // standard input (coreview run's own observers)
  bool leaderDocuments = false;
};

// --observers, --trace, --trace-pointers, --quiet and, with iJson, --json.
void AddCommonOptions(CLI::App& ioCommand, Options& oOptions, bool iJson);
// --quiet: no progress of long work, which a terminal shows.
void AddQuietOption(CLI::App& ioCommand, Options& oOptions);
// The check of --observers: a whole number from 0 to kMaxObservers.
CLI::Validator ObserverCount();
// --nats, the options that name the connection's credentials and TLS files,
// and --timeout.
void AddNatsOptions(CLI::App& ioCommand, Options& oOptions, bool iRequired);
// --observer-user and --observer-password-file, for the commands that start
// their observers.
void AddObserverCredentialOptions(CLI::App& ioCommand, Options& oOptions);
// A URL of a list of servers ("URL,URL...") as the checks see it.
struct ServerUrl {
  std::string_view text;    // blanks around it dropped
  std::string_view scheme;  // before "://"; "" when there is none
  bool namesUser = false;   // "scheme://user@host"
  bool namesPassword = false;
};
std::vector<ServerUrl> ServerUrls(std::string_view iList);
// Why a list of servers is refused wherever it comes from: a URL of a scheme
// other than nats:// and tls:// ("takes servers as ..., not http://"), or "".
std::string ServerSchemeProblem(std::string_view iList);
// Bad input when the server URL that iCommand's --nats was given on the
// command line names a user or a password, which every process list shows,
// or is not a NATS server's.
vel::Status CheckCommandLineUrl(const CLI::App& iCommand, const std::string& iUrl);
// Whether a URL, or any of a comma-separated list, names a user (and perhaps a password).
bool UrlNamesUser(std::string_view iUrls);
// iTemplate with {name} replaced by iName.
std::string ForObserver(const std::string& iTemplate, const std::string& iName);
// --leader-wait, for an observer.
void AddLeaderWaitOption(CLI::App& ioCommand, Options& oOptions);

#if VEL_NATS
// Reads the secrets the options name and the timings they give; fails
// naming the file (never its content) when one cannot be read, when others
// may read a file of secrets (the password, the token, the credentials, the
// TLS key), or the option that is wrong.
vel::Expected<vel::DistributedSettings> SessionSettings(const Options& iOptions,
                                                        const std::string& iSession);
#endif

// A session id of its own for a run that starts its observers.
std::string NewSessionId();

}  // namespace coreview
