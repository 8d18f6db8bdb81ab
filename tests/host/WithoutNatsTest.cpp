// coreview built without the session service over NATS: the distributed
// words are refused in one line that says why, and nothing else changes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

using ::testing::HasSubstr;

struct Result {
  int status = -1;
  std::string err;
};

Result Coreview(const std::string& iArguments) {
  const std::string command = "'" COREVIEW "' " + iArguments + " 2>&1 >/dev/null </dev/null";
  std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), &pclose);
  Result result;
  char buffer[256];
  while (pipe && fgets(buffer, sizeof buffer, pipe.get())) result.err += buffer;
  const int raw = pclose(pipe.release());
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return result;
}

TEST(WithoutNatsTest, TheDistributedWordsAreRefusedSayingWhy) {
  for (const char* arguments : {"lead --session s1", "observe --session s1 --name o1",
                                "demo --nats nats://127.0.0.1:4222"}) {
    const Result result = Coreview(arguments);
    EXPECT_EQ(result.status, 2) << arguments;
    EXPECT_THAT(result.err, HasSubstr("built without the session service over NATS")) << arguments;
  }
  const Result demo = Coreview("demo --observers 1");
  EXPECT_EQ(demo.status, 0) << demo.err;
}

}  // namespace
