// A program started in a process of its own: its words, its folder, its
// standard streams from files or a descriptor of this process, its
// environment with some values set, and whether it ends with this process.
// Everything the child does between fork and exec is safe in a process with
// threads: what it needs is made before the fork.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vel/frame/Status.h"

namespace coreview {

struct ChildSetup {
  // Its argument words, the first its name.
  std::vector<std::string> words;
  // What runs; empty: the first word.
  std::string program;
  // Where it runs; empty: this process's folder.
  std::filesystem::path folder;
  // Its standard input: that descriptor of this process, else that file.
  int inputDescriptor = -1;
  std::string input = "/dev/null";
  std::string output = "/dev/null";
  // None: this process's standard error.
  std::optional<std::string> error;
  // Set in its environment, over what this process has.
  std::vector<std::pair<std::string, std::string>> environment;
  // It gets SIGTERM when this process ends.
  bool endsWithThisProcess = false;
};

// Its process id; fails when no process can be made. A child that cannot be
// set up (its folder, its files) exits with 126, one whose program does not
// run with 127.
vel::Expected<pid_t> StartChild(const ChildSetup& iSetup);

// The same at a terminal of its own (its streams the terminal's, those of the
// setup left out); oTerminal is this side of it.
vel::Expected<pid_t> StartAtTerminal(const ChildSetup& iSetup, int& oTerminal);

}  // namespace coreview
