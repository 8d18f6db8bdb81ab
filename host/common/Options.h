// The command-line options that every program holding co-reviews shares, and
// the distributed settings made from them. Secrets are named by files or
// settings, never given on the command line.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

#if VEL_NATS
#include "vel/run/SessionLink.h"
#endif

namespace coreview {

inline constexpr int kMaxObservers = 64;
// Exit status for bad usage or bad input.
inline constexpr int kBadInput = 2;

struct Options {
  int observers = 2;
  std::string script;
  std::string trace;
  std::string json;
  bool tracePointers = false;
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
  bool gatherTrace = false;
};

// --observers, --trace, --trace-pointers and, with iJson, --json.
void AddCommonOptions(CLI::App& ioCommand, Options& oOptions, bool iJson);
// --nats and the options that name the connection's credentials and TLS files.
void AddNatsOptions(CLI::App& ioCommand, Options& oOptions, bool iRequired);

#if VEL_NATS
// Reads the secrets the options name; throws std::runtime_error naming the
// file (never its content) when one cannot be read.
vel::DistributedSettings SessionSettings(const Options& iOptions, const std::string& iSession);
#endif

// A session id of its own for a run that starts its observers.
std::string NewSessionId();

}  // namespace coreview
