// The completion of coreview's command line in bash and zsh: the program
// says what may come next (__complete), each shell's script asks it and
// completes files and folders itself.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>

#include "CoreviewFixture.h"
#include "support/NatsBuilt.h"

namespace {

using coreview::testing::CoreviewTest;
using coreview::testing::kCaseName;
using coreview::testing::Result;
using coreview::testing::Write;

struct CompletionCase {
  const char* name;
  std::string words;  // shell words after the program's name, the last one being typed
  std::string answer;
};
void PrintTo(const CompletionCase& iCase, std::ostream* oOut) {
  *oOut << iCase.name;
}

class CommandCompletionTest : public CoreviewTest,
                              public ::testing::WithParamInterface<CompletionCase> {};

TEST_P(CommandCompletionTest, TellsWhatMayComeNext) {
  if (vel::testing::NeedsNatsBuilt(GetParam().words)) GTEST_SKIP() << "built without NATS";
  const Result result = Run("__complete " + GetParam().words);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, GetParam().answer);
  EXPECT_EQ(result.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Words, CommandCompletionTest,
    ::testing::Values(
        CompletionCase{"subcommand", "de", "words\ndemo\n"},
        CompletionCase{"option", "demo --trace-p", "words\n--trace-pointers\n"},
        CompletionCase{"optionOfTheSubcommandOnly", "shell --js", "words\n"},
        CompletionCase{"fileOfAnOption", "run --json ''", "files\n"},
        CompletionCase{"script", "run ''", "files\n"},
        CompletionCase{"nothingAfterTheScript", "run s.review --trace-pointers ''", "words\n"},
        CompletionCase{"numberOfObservers", "demo --observers ''", "words\n"},
        CompletionCase{"helpTopic", "help sh", "words\nshell\n"},
        CompletionCase{"optionOfLead", "lead --inv", "words\n--invite\n"},
        CompletionCase{"noHiddenOption", "observe --ga", "words\n"},
        CompletionCase{"secretsLeftAlone", "lead --pass", "words\n--password-file\n"}),
    kCaseName);

// A shell's completion function called as the shell calls it, the words
// typed so far given: what it offers, one a line.
class CompletionScriptTest : public CoreviewTest {
 protected:
  std::string Shell(const std::string& iShell, const std::string& iScript) {
    Write(folder / "complete.sh", iScript);
    const std::string command =
        "cd '" + folder.string() + "' && " + iShell + " complete.sh >out.txt 2>err.txt";
    EXPECT_EQ(std::system(command.c_str()), 0) << coreview::testing::Read(folder / "err.txt");
    return coreview::testing::Read(folder / "out.txt");
  }
  std::string Bash(const std::string& iWords, int iCurrent) {
    return Shell("bash", "source '" COMPLETIONS "/coreview.bash'\nCOMP_WORDS=('" COREVIEW "' " +
                             iWords + ")\nCOMP_CWORD=" + std::to_string(iCurrent) +
                             "\n_coreview\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n");
  }
  // compadd and _files stand for zsh's own, printing what they were given.
  std::string Zsh(const std::string& iWords, int iCurrent) {
    return Shell("zsh -f",
                 "compadd() { [[ $1 == -- ]] && shift; print -l -- \"$@\" }\n"
                 "_files() { print FILES \"$@\" }\nwords=('" COREVIEW "' " +
                     iWords + ")\nCURRENT=" + std::to_string(iCurrent) +
                     "\nsource '" COMPLETIONS "/_coreview'\n");
  }
};

TEST_F(CompletionScriptTest, BashCompletesWordsAndFiles) {
  Write(folder / "review.review", "start\n");
  EXPECT_EQ(Bash("demo --trace-p", 2), "--trace-pointers\n");
  EXPECT_EQ(Bash("run revi", 2), "review.review\n");
  EXPECT_EQ(Bash("help sh", 2), "shell\n");
}

TEST_F(CompletionScriptTest, ZshCompletesWordsAndFiles) {
  if (std::system("command -v zsh >/dev/null") != 0) GTEST_SKIP() << "zsh is not installed";
  EXPECT_EQ(Zsh("demo --trace-p", 3), "--trace-pointers\n");
  EXPECT_EQ(Zsh("run --json st", 4), "FILES\n");
  EXPECT_EQ(Zsh("help sh", 3), "shell\n");
}

}  // namespace
