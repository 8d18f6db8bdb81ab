// The runner as an event loop drives it: through a review whose completions
// come later, on its run loop, a script gives the very output it gives at
// once; the runner waits for each command before the next, stops at the
// first bad one with its line, and goes through a long script without
// nesting a call per command.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "EmbeddedReview.h"
#include "Runner.h"
#include "Script.h"
#include "support/FrameFixture.h"
#include "vel/frame/ObjectModel.h"
#include "vel/frame/Settings.h"

namespace {

using vel::testing::Must;

using coreview::Done;
using coreview::Then;

// An embedded review whose every completion is posted to the run loop, as a
// review over the network answers. It notes how deep the stack is whenever a
// command is prepared.
class LaterReview final : public coreview::Review {
 public:
  explicit LaterReview(int iObservers)
      : _review(vel::testing::Must(coreview::EmbeddedReview::Open(iObservers))) {}

  vel::RunLoop& Loop() override { return _loop; }
  void SetVariable(const std::string& iName, std::optional<std::string> iValue,
                   Done iDone) override {
    _review->SetVariable(iName, std::move(iValue), Later(std::move(iDone)));
  }
  void SetProjectLevel(int iLevel, Done iDone) override {
    _review->SetProjectLevel(iLevel, Later(std::move(iDone)));
  }
  void DefineDocument(vel::DocumentDefinition iDefinition, Done iDone) override {
    _review->DefineDocument(std::move(iDefinition), Later(std::move(iDone)));
  }
  bool Active() const override { return _review->Active(); }
  const vel::DocumentLibrary& Documents() const override { return _review->Documents(); }
  void Prepare(const coreview::Command& iCommand, Then<LaterStep> iReady) override {
    depths.push_back(reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)));
    ++prepared;
    _review->Prepare(iCommand, Later(std::move(iReady)));
  }
  void States(Then<std::vector<coreview::ParticipantState>> iDone) override {
    if (refusedStates) return Later(std::move(iDone))(*refusedStates);
    _review->States(Later(std::move(iDone)));
  }

  std::vector<std::uintptr_t> depths;
  int prepared = 0;
  // What the states are answered with instead, when set.
  std::optional<vel::Status> refusedStates;

 private:
  template <class Result>
  std::function<void(Result)> Later(std::function<void(Result)> iDone) {
    return [this, iDone](Result iResult) {
      _loop.Post([iDone, result = std::move(iResult)] { iDone(result); });
    };
  }

  vel::RunLoop _loop;
  std::unique_ptr<coreview::EmbeddedReview> _review;
};

const char* const kScript = R"(## A review in a few steps
start
leader open Bracket
leader select Bracket/Body/Pad.1
expect observer1 selection [Bracket/Body/Pad.1]
leader workbench PartDesign
print
end
)";

// What iRun writes, run in a child process: the module's process-wide values
// (the window ids it numbers) start afresh for each run.
std::string InChild(const std::function<std::string()>& iRun) {
  int ends[2];
  if (pipe(ends) != 0) return "no pipe";
  const pid_t pid = fork();
  if (pid == 0) {
    close(ends[0]);
    const std::string text = iRun();
    const ssize_t written = write(ends[1], text.data(), text.size());
    _exit(written == static_cast<ssize_t>(text.size()) ? 0 : 1);
  }
  close(ends[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = read(ends[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(got));
  close(ends[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text : "the child failed";
}

class RunnerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const vel::Status loaded = vel::LoadModule("VELAfrCollab");
    ASSERT_TRUE(loaded) << loaded.Why();
    vel::SetProjectActivationLevel(1);
  }
};

TEST_F(RunnerTest, ACommandWhoseCompletionsComeLaterEndsAsOneThatEndsAtOnce) {
  const std::string atOnce = InChild([] {
    std::ostringstream out;
    const auto embedded = vel::testing::Must(coreview::EmbeddedReview::Open(1));
    coreview::Runner direct(*embedded, out, out);
    if (const vel::Status ran = direct.RunScript(Must(coreview::ParseScript("s.review", kScript)));
        !ran)
      return ran.Why();
    return out.str();
  });
  const std::string later = InChild([] {
    std::ostringstream out;
    LaterReview review(1);
    coreview::Runner runner(review, out, out);
    std::optional<vel::Status> done;
    runner.SubmitScript(Must(coreview::ParseScript("s.review", kScript)),
                        [&](const vel::Status& iStatus) { done = iStatus; });
    // Nothing has finished before the loop runs: the first command waits.
    if (done || review.prepared != 1) return std::string("finished at once");
    while (!done)
      if (!review.Loop().RunOne(std::chrono::seconds(10))) return std::string("stuck");
    if (!*done) return done->Why();
    if (runner.FailedExpects() != 0 || review.Loop().Pending() != 0)
      return std::string("left over");
    return out.str();
  });
  EXPECT_NE(atOnce.find("observers in step: yes"), std::string::npos) << atOnce;
  EXPECT_EQ(later, atOnce);
}

TEST_F(RunnerTest, TheFirstBadCommandEndsTheScriptWithItsLineAndNothingAfterItRuns) {
  std::ostringstream out;
  std::ostringstream err;
  LaterReview review(1);
  coreview::Runner runner(review, out, err);
  std::optional<vel::Status> done;
  runner.SubmitScript(
      Must(coreview::ParseScript("s.review", "start\nobserver7 open Bracket\nend\n")),
      [&](const vel::Status& iStatus) { done = iStatus; });
  while (!done) ASSERT_TRUE(review.Loop().RunOne(std::chrono::seconds(10)));
  EXPECT_EQ(*done, vel::Status::BadInput("s.review:2: unknown participant 'observer7' (the "
                                         "participants are leader and observer1)"));
  EXPECT_EQ(review.prepared, 2);
  EXPECT_TRUE(review.Active());  // the end was not reached
  // The driver tells the same as a script error, and the review goes on.
  EXPECT_EQ(
      runner.Run("shell",
                 Must(coreview::ParseScript("shell", "observer7 open Bracket\n")).commands.front()),
      vel::Status::BadInput("shell:1: unknown participant 'observer7' (the participants are "
                            "leader and observer1)"));
  EXPECT_EQ(runner.Run("shell", Must(coreview::ParseScript("shell", "end\n")).commands.front()),
            vel::Status());
  EXPECT_FALSE(review.Active());
}

// A review that cannot give its states fails the lines that only show them, as
// it fails the driver's state; a line that checks one is bad input at that line.
TEST_F(RunnerTest, StatesThatCannotBeHadFailTheLinesThatShowThem) {
  std::ostringstream out;
  LaterReview review(1);
  coreview::Runner runner(review, out, out);
  const vel::Status gone = vel::Status::BadInput("observer1 has left the co-review");
  review.refusedStates = gone;
  const vel::Status failed = vel::Status::Failed(gone.Why());
  for (const char* line : {"print", "who"})
    EXPECT_EQ(
        runner.Run("s.review", Must(coreview::ParseScript("s.review", line)).commands.front()),
        failed)
        << line;
  EXPECT_EQ(runner.Run("s.review",
                       Must(coreview::ParseScript("s.review", "\nexpect observer1 role observer"))
                           .commands.front()),
            vel::Status::BadInput("s.review:2: observer1 has left the co-review"));
  EXPECT_EQ(runner.State().GetStatus(), failed);
  EXPECT_EQ(runner.PrintState(), failed);
}

TEST_F(RunnerTest, ALongScriptThatFinishesAtOnceNestsNoCallPerCommand) {
  std::string script = "start\nleader open Bracket\n";
  for (int i = 0; i < 300; ++i) script += i % 2 ? "leader workbench A\n" : "leader workbench B\n";
  std::ostringstream out;
  std::ostringstream err;
  // Completions at once: the embedded review itself, in a wrapper that only notes depths.
  class AtOnce final : public coreview::Review {
   public:
    vel::RunLoop& Loop() override { return review->Loop(); }
    void SetVariable(const std::string& iName, std::optional<std::string> iValue,
                     Done iDone) override {
      review->SetVariable(iName, std::move(iValue), std::move(iDone));
    }
    void SetProjectLevel(int iLevel, Done iDone) override {
      review->SetProjectLevel(iLevel, std::move(iDone));
    }
    void DefineDocument(vel::DocumentDefinition iDefinition, Done iDone) override {
      review->DefineDocument(std::move(iDefinition), std::move(iDone));
    }
    bool Active() const override { return review->Active(); }
    const vel::DocumentLibrary& Documents() const override { return review->Documents(); }
    void Prepare(const coreview::Command& iCommand, Then<LaterStep> iReady) override {
      depths.push_back(reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)));
      review->Prepare(iCommand, std::move(iReady));
    }
    void States(Then<std::vector<coreview::ParticipantState>> iDone) override {
      review->States(std::move(iDone));
    }
    const std::unique_ptr<coreview::EmbeddedReview> review =
        vel::testing::Must(coreview::EmbeddedReview::Open(1));
    std::vector<std::uintptr_t> depths;
  } review;
  coreview::Runner runner(review, out, err);
  ASSERT_EQ(runner.RunScript(Must(coreview::ParseScript("s.review", script))), vel::Status());
  ASSERT_EQ(review.depths.size(), 302u);
  const auto [low, high] = std::minmax_element(review.depths.begin(), review.depths.end());
  // A call nested per command would take hundreds of bytes each, 300 times.
  EXPECT_LT(*high - *low, 4096u);
}

}  // namespace
