// coreview's config file: the NATS settings that would otherwise be given on
// every command line. One "NAME = VALUE" a line, named as the options
// without their dashes; "#" at the start of a line or after a blank begins a
// comment. It holds no secret: the password and token stay in files that it
// may name. A setting on the command line comes first, then the
// environment's, then the config file's.
#pragma once

#include <CLI/CLI.hpp>

#include <filesystem>
#include <map>
#include <string>

#include "Options.h"
#include "vel/frame/Status.h"

namespace coreview {

// $XDG_CONFIG_HOME/coreview/config, else ~/.config/coreview/config; empty
// when neither folder is known.
std::filesystem::path DefaultConfigFile();

struct ConfigSetting {
  std::string value;  // files named relative to the config file's folder, made whole
  int line = 0;
};
using ConfigSettings = std::map<std::string, ConfigSetting, std::less<>>;
// Reads a config file; fails "FILE:LINE: reason", or when it cannot be read
// or others may change it.
vel::Expected<ConfigSettings> ReadConfig(const std::filesystem::path& iFile);

// --config FILE: the config file instead of the default one.
void AddConfigOption(CLI::App& ioCommand, Options& oOptions);
// For a command with --config that reviews through a server (iServer: it
// needs one; else when its command line gave --nats), takes the server from
// $NATS_URL when the command line gave none, then from the config file (the
// one --config names, else the default one if it is there) every setting that
// iCommand has as an option and that neither its command line nor the
// environment gave. Sets ioOptions.config to the file read. Fails as
// ReadConfig does, or for a $NATS_URL that is no server's.
vel::Status ApplyConfig(const CLI::App& iCommand, Options& ioOptions, bool iServer);

}  // namespace coreview
