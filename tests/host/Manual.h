// A manual page held against its program's help: every subcommand named in
// it, every option that a subcommand's --help shows.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Files.h"

namespace coreview::testing {

// What "PROGRAM WORDS" writes on standard output.
inline std::string OutputOf(const std::string& iCommand) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(iCommand.c_str(), "r"), pclose);
  std::string out;
  char buffer[4096];
  for (std::size_t count; pipe && (count = fread(buffer, 1, sizeof buffer, pipe.get())) > 0;)
    out.append(buffer, count);
  return out;
}

// What "PROGRAM COMMAND --help" shows.
inline std::string HelpOf(const std::string& iProgram, const std::string& iCommand) {
  return OutputOf("'" + iProgram + "' " + iCommand + " --help");
}

inline void ExpectManualNamesEveryOption(const std::string& iProgram, const std::string& iManual,
                                         const std::vector<std::string>& iSubcommands) {
  // Dashes as troff writes them ("\-") read as dashes.
  const std::string source = Read(iManual);
  std::string manual;
  for (std::size_t i = 0; i < source.size(); ++i)
    if (source[i] != '\\' || i + 1 == source.size() || source[i + 1] != '-') manual += source[i];
  for (const std::string& command : iSubcommands) {
    if (!command.empty()) {
      EXPECT_TRUE(manual.find("\n.B " + command) != std::string::npos ||
                  manual.find("\n.BI " + command) != std::string::npos)
          << command;
    }
    std::istringstream words(HelpOf(iProgram, command));
    std::size_t options = 0;
    for (std::string word; words >> word;) {
      const std::size_t dashes = word.find("--");
      if (dashes == std::string::npos) continue;
      word = word.substr(
          dashes, word.find_first_not_of("abcdefghijklmnopqrstuvwxyz-", dashes + 2) - dashes);
      ++options;
      EXPECT_NE(manual.find(word), std::string::npos) << command << " " << word;
    }
    EXPECT_GT(options, 0u) << command;
  }
}

}  // namespace coreview::testing
