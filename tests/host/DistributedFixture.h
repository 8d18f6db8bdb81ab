// The fixture of the tests that run coreview with every participant a process
// of its own, through a nats-server of the test's own on loopback: a folder
// for each case, processes in the background with their outputs in files,
// some with a standard input that the test types into as a person would.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "CoreviewFixture.h"
#include "NatsServer.h"

namespace coreview::testing {

// The JSON state without who takes part and how, which only a review
// between processes tells.
inline nlohmann::json WithoutPresence(nlohmann::json iState) {
  iState.erase("presence");
  return iState;
}

// Nor the messages counts, which differ by design.
inline nlohmann::json WithoutCounts(nlohmann::json iState) {
  for (nlohmann::json& participant : iState["participants"]) participant.erase("messages");
  return WithoutPresence(std::move(iState));
}

class DistributedTest : public ::testing::Test {
 protected:
  DistributedTest() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("distributed_") + test->name() + "_" + std::to_string(getpid());
    for (char& c : name)
      if (c == '/') c = '_';
    folder = fs::path(::testing::TempDir()) / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  ~DistributedTest() override {
    for (const auto& [pid, input] : typed) close(input);
    for (pid_t pid : background) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    fs::remove_all(folder);
  }

  void SetUp() override { ASSERT_TRUE(server.Running()) << server.Error(); }

  Result Run(const std::string& iArguments, const std::string& iEnvironment = "") {
    return RunCoreview(folder, "", iEnvironment, iArguments, "/dev/null");
  }

  // coreview with these arguments in the background, its output in files
  // named after iLabel, its standard input from iInput.
  pid_t Start(const std::vector<std::string>& iArguments, const std::string& iLabel,
              const std::string& iInput = "/dev/null") {
    std::vector<std::string> words = {COREVIEW};
    words.insert(words.end(), iArguments.begin(), iArguments.end());
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const std::string out = (folder / (iLabel + ".out")).string();
    const std::string err = (folder / (iLabel + ".err")).string();
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(folder.c_str()) != 0) _exit(126);
      if (!freopen(iInput.c_str(), "r", stdin) || !freopen(out.c_str(), "w", stdout) ||
          !freopen(err.c_str(), "w", stderr))
        _exit(126);
      execv(COREVIEW, argv.data());
      _exit(127);
    }
    background.push_back(pid);
    return pid;
  }

  // The same, its standard input a pipe that Type writes into.
  pid_t StartTyped(const std::vector<std::string>& iArguments, const std::string& iLabel) {
    const fs::path input = folder / (iLabel + ".in");
    EXPECT_EQ(mkfifo(input.c_str(), 0600), 0);
    const pid_t pid = Start(iArguments, iLabel, input.string());
    // Meets the child's own opening of the pipe; processes started later
    // must not hold it open, or its end would never come.
    typed[pid] = open(input.c_str(), O_WRONLY | O_CLOEXEC);
    return pid;
  }
  void Type(pid_t iPid, const std::string& iLine) {
    const std::string line = iLine + "\n";
    EXPECT_EQ(write(typed.at(iPid), line.data(), line.size()), static_cast<ssize_t>(line.size()));
  }
  // The end of its input, as Ctrl-D at a prompt.
  void EndInput(pid_t iPid) {
    close(typed.at(iPid));
    typed.erase(iPid);
  }

  int Wait(pid_t iPid) {
    int status = 0;
    waitpid(iPid, &status, 0);
    std::erase(background, iPid);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Until iFile holds iText (at least iCount times), for at most 30 seconds;
  // whether it does.
  static bool WaitFor(const fs::path& iFile, const std::string& iText, int iCount = 1) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Count(Read(iFile), iText) < iCount) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  static int Count(const std::string& iText, const std::string& iPart) {
    int count = 0;
    for (std::size_t at = iText.find(iPart); at != std::string::npos;
         at = iText.find(iPart, at + iPart.size()))
      ++count;
    return count;
  }

  vel::testing::NatsServer server;
  fs::path folder;
  std::vector<pid_t> background;
  std::map<pid_t, int> typed;  // the pipes that Type writes into
};

}  // namespace coreview::testing
