// The fixture of the tests that run coreview itself: a folder of its own for
// each case, the program run there with shell words, its exit status and
// outputs.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "Files.h"

namespace coreview::testing {

namespace fs = std::filesystem;

// Built with a sanitizer, whose shadow memory and allocator make what a
// process takes or reserves no measure of what the program asks for.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
inline constexpr bool kSanitized =
    __has_feature(address_sanitizer) || __has_feature(thread_sanitizer);
#else
inline constexpr bool kSanitized = false;
#endif

// Parameterized cases are named after their "name".
inline constexpr auto kCaseName = [](const auto& iInfo) { return std::string(iInfo.param.name); };

struct Result {
  int status = -1;  // the exit status, -1 when the program did not exit by itself
  std::string out;
  std::string err;
};

// coreview run by the shell in iFolder: after iSetup (commands, each
// followed by "&&"), with the environment assignments and arguments (shell
// words), standard input from iInput; its outputs are kept in files there,
// standard output elsewhere when iOutput says where (a redirection's target:
// "/dev/full", "&-" to close it).
inline Result RunCoreview(const fs::path& iFolder, const std::string& iSetup,
                          const std::string& iEnvironment, const std::string& iArguments,
                          const std::string& iInput, const std::string& iOutput = "out.txt") {
  Write(iFolder / "out.txt", "");
  const std::string command = "cd '" + iFolder.string() + "' && " + iSetup + iEnvironment +
                              " '" COREVIEW "' " + iArguments + " <" + iInput + " >" + iOutput +
                              " 2>err.txt";
  const int raw = std::system(command.c_str());
  Result result;
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  result.out = Read(iFolder / "out.txt");
  result.err = Read(iFolder / "err.txt");
  return result;
}

inline std::vector<std::string> Lines(const std::string& iText) {
  std::vector<std::string> lines;
  std::istringstream in(iText);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class CoreviewTest : public ::testing::Test {
 protected:
  CoreviewTest() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("coreview_") + test->test_suite_name() + "_" + test->name() +
                       "_" + std::to_string(getpid());
    for (char& c : name)
      if (c == '/') c = '_';
    folder = fs::path(::testing::TempDir()) / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  ~CoreviewTest() override { fs::remove_all(folder); }

  // Runs coreview in the folder with the arguments (shell words) and,
  // optionally, environment assignments, a standard input and the limits
  // that the shell's ulimit sets for it ("-v KIB").
  Result Run(const std::string& iArguments, const std::string& iEnvironment = "",
             const std::string& iInput = "", const std::vector<std::string>& iLimits = {},
             const std::string& iOutput = "out.txt") {
    Write(folder / "in.txt", iInput);
    std::string setup;
    for (const std::string& limit : iLimits) setup += "ulimit " + limit + " && ";
    return RunCoreview(folder, setup, iEnvironment, iArguments, "in.txt", iOutput);
  }

  Result RunScript(const std::string& iScript, const std::string& iOptions = "",
                   const std::string& iEnvironment = "",
                   const std::vector<std::string>& iLimits = {}) {
    Write(folder / "s.review", iScript);
    return Run("run s.review " + iOptions, iEnvironment, "", iLimits);
  }

  fs::path folder;
};

}  // namespace coreview::testing
