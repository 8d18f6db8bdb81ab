// coreview shell: its commands read from a pipe, and typed at a terminal (a
// pseudo terminal of its own): completion, Ctrl-C, one echo per command.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "CoreviewFixture.h"
#include "Script.h"
#include "Terminal.h"

namespace {

using coreview::testing::CoreviewTest;
using coreview::testing::kCaseName;
using coreview::testing::Keys;
using coreview::testing::Lines;
using coreview::testing::Result;
using ::testing::HasSubstr;
using ::testing::Not;

std::size_t Count(const std::string& iText, const std::string& iPart) {
  std::size_t count = 0;
  for (std::size_t at = iText.find(iPart); at != std::string::npos;
       at = iText.find(iPart, at + iPart.size()))
    ++count;
  return count;
}

constexpr const char* kPrompt = "coreview> ";

class TerminalTest : public CoreviewTest {
 protected:
  // Runs "coreview shell ARGUMENTS..." at a terminal of its own in the
  // folder, which holds its history; standard output and error both go to
  // the terminal's output.
  Result RunAtTerminal(const std::vector<std::string>& iArguments, const std::vector<Keys>& iKeys) {
    std::vector<std::string> words = {COREVIEW, "shell"};
    words.insert(words.end(), iArguments.begin(), iArguments.end());
    const coreview::testing::TerminalRun run = coreview::testing::RunAtTerminal(
        folder, words, iKeys, {{"XDG_STATE_HOME", (folder / "state").string()}});
    Result result;
    result.status = run.status;
    result.out = run.shown;
    return result;
  }

  // Each line typed once the prompt is there, then "quit".
  Result Type(const std::vector<std::string>& iLines,
              const std::vector<std::string>& iArguments = {"--observers", "1"}) {
    std::vector<Keys> keys;
    keys.reserve(iLines.size() + 1);
    for (const std::string& line : iLines) keys.push_back({kPrompt, line});
    keys.push_back({kPrompt, "quit\n"});
    return RunAtTerminal(iArguments, keys);
  }
};

// The scripts' section of the manual page as it reads: fonts and quotes of
// troff left out, its dashes as dashes, one blank between words.
std::string ManualScripts() {
  const std::string source = coreview::testing::Read(MANUAL);
  const std::size_t begin = source.find(".SH SCRIPTS");
  const std::string section = source.substr(begin, source.find("\n.SH ", begin + 1) - begin);
  std::string text;
  for (std::size_t i = 0; i < section.size(); ++i) {
    if (section[i] == '\\' && i + 2 < section.size() && section[i + 1] == 'f') {
      i += 2;
    } else if (section[i] == '\\' && i + 1 < section.size() && section[i + 1] == '-') {
      text += '-';
      ++i;
    } else if (section[i] == '\n' || section[i] == ' ') {
      if (!text.empty() && text.back() != ' ') text += ' ';
    } else if (section[i] != '"') {
      text += section[i];
    }
  }
  return text;
}

// Every verb of the script language, in the shell's help and in the manual page.
TEST_F(CoreviewTest, TheShellsHelpAndTheManualPageNameEveryVerb) {
  const Result help = Run("shell --observers 0", "", "help\n");
  ASSERT_EQ(help.status, 0) << help.err;
  const std::string manual = ManualScripts();
  // The verb as a word of its own.
  const auto names = [](const std::string& iText, const std::string& iVerb) {
    for (std::size_t at = iText.find(iVerb); at != std::string::npos;
         at = iText.find(iVerb, at + 1)) {
      const std::size_t end = at + iVerb.size();
      if (end == iText.size() || iText[end] == ' ' || iText[end] == ',' || iText[end] == '\n')
        return true;
    }
    return false;
  };
  for (bool byParticipant : {false, true}) {
    for (const std::string& verb : coreview::VerbNames(byParticipant)) {
      const std::string used = (byParticipant ? "P " : " ") + verb;
      EXPECT_TRUE(names(help.out, used)) << verb;
      EXPECT_TRUE(names(manual, used)) << verb;
    }
  }
}

TEST_F(CoreviewTest, TheShellRunsTypedCommandsAndGoesOnAfterBadOnes) {
  const Result result = Run("shell --observers 1", "",
                            "start\nleader open Bracket\nleader dance\nleader activate "
                            "Nowhere\nexpect observer1 windows [Bracket]\nquit\n"
                            "leader open Gearbox\n");
  // Input that was not typed at a terminal had bad lines.
  EXPECT_EQ(result.status, 2) << result.err;
  EXPECT_EQ(result.err,
            "shell:3: unknown verb 'dance'\n"
            "shell:4: unknown window 'Nowhere' on leader\n");
  EXPECT_THAT(result.out, HasSubstr("> leader open Bracket\n"));
  EXPECT_THAT(result.out, Not(HasSubstr("Gearbox")));
  EXPECT_EQ(Lines(result.out).back(), "observers in step: yes | leader: Bracket");
}

TEST_F(CoreviewTest, TheShellFailsWhenAnExpectFailed) {
  const Result result = Run("shell --observers 1", "", "expect observer1 windows [Bracket]\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "shell:1: expect failed: observer1 windows: expected [Bracket], actual []\n");
}

// One line of state after each command; the table only on "print".
TEST_F(CoreviewTest, TheShellShowsALineOfStateAndTheTableOnDemand) {
  const Result result = Run("shell --observers 1", "",
                            "\xEF\xBB\xBFstart\nleader open Bracket\nleader select "
                            "Bracket/Body/Pad.1\nleader workbench PartDesign\nprint\n");
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(Count(result.out, "activate commands"), 1u);
  EXPECT_THAT(result.out,
              HasSubstr("\nobservers in step: yes | leader: Bracket, 1 selected, workbench "
                        "PartDesign\n\n                   leader"));
  EXPECT_EQ(Lines(result.out).front(), "observers in step: yes | leader: no window");
  EXPECT_EQ(Lines(result.out).back(), "observers in step: yes");
}

TEST_F(CoreviewTest, TheShellListsDocumentsAndEntities) {
  const Result result =
      Run("shell --observers 0", "",
          "document Plate Part Body/Hole.1 Sketch\nlist documents\nlist entities Plate\n"
          "list entities Plat\n");
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, "shell:4: unknown document 'Plat' (did you mean 'Plate'?)\n");
  EXPECT_THAT(result.out, HasSubstr("> list documents\n"
                                    "Bracket         Part     11 entities\n"
                                    "BracketDrawing  Drawing  4 entities\n"
                                    "Gearbox         Product  10 entities\n"
                                    "Plate           Part     3 entities\n"
                                    "> list entities Plate\n"
                                    "Plate (Part), 3 entities:\n"
                                    "  Plate/Body\n"
                                    "  Plate/Body/Hole.1\n"
                                    "  Plate/Sketch\n"));
}

// Ctrl-C while typing drops the line; the session goes on.
TEST_F(TerminalTest, CtrlCCancelsTheLineNotTheSession) {
  const Result result = RunAtTerminal(
      {"--observers", "1"},
      {{kPrompt, "leader dance"}, {"dance", "\x03"}, {kPrompt, "start\n"}, {kPrompt, "quit\n"}});
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_THAT(result.out, HasSubstr("leads the co-review"));
  EXPECT_THAT(result.out, Not(HasSubstr("unknown verb")));
}

// The terminal shows what was typed: the timeline does not repeat it.
TEST_F(TerminalTest, EachCommandIsShownOnce) {
  const Result result = Type({"start\n", "leader open Gearbox\n"});
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(Count(result.out, "start"), 1u) << result.out;
  EXPECT_EQ(Count(result.out, "open Gearbox"), 1u) << result.out;
  EXPECT_THAT(result.out, HasSubstr("opened Gearbox (id 1)"));
}

// Mistakes typed at a terminal are mended there: they do not fail the session.
TEST_F(TerminalTest, MistakesTypedDoNotFailTheSession) {
  const Result result = Type({"leader dance\n", "start\n"});
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_THAT(result.out, HasSubstr("shell:1: unknown verb 'dance'"));
}

// Tab completes the word being typed: the command that runs shows it.
struct CompletionCase {
  const char* name;
  std::vector<std::string> lines;  // the last one completed with Tab
  std::string shown;
};
void PrintTo(const CompletionCase& iCase, std::ostream* oOut) {
  *oOut << iCase.name;
}

class CompletionAtATerminalTest : public TerminalTest,
                                  public ::testing::WithParamInterface<CompletionCase> {};

TEST_P(CompletionAtATerminalTest, CompletesTheWord) {
  const Result result = Type(GetParam().lines);
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_THAT(result.out, HasSubstr(GetParam().shown));
  EXPECT_THAT(result.out, Not(::testing::ContainsRegex("shell:[0-9]+:")));
}

INSTANTIATE_TEST_SUITE_P(
    Words, CompletionAtATerminalTest,
    ::testing::Values(
        CompletionCase{"verb", {"sta\t\n"}, "leads the co-review"},
        CompletionCase{"participantVerbAndDocument",
                       {"lea\tope\tGea\t\n"},
                       "leader     opened Gearbox (no id)"},
        CompletionCase{
            "window",
            {"leader open Gearbox\n", "leader open Bracket\n", "leader activate Gea\t\n"},
            "current window Gearbox"},
        CompletionCase{"entityPath",
                       {"leader open Gearbox\n", "leader select \tHou\t/Co\t\n"},
                       "selection [Gearbox/Housing/Cover]"},
        CompletionCase{"field",
                       {"start\n", "leader open Gearbox\n", "expect obs\tcurrentW\tGearbox\n"},
                       "observers in step: yes | leader: Gearbox"},
        CompletionCase{"listOfADocument", {"lis\tent\tGe\t\n"}, "Gearbox (Product), 10 entities:"}),
    kCaseName);

// Where nothing of the review fits, Tab offers no file of the folder.
TEST_F(TerminalTest, CompletionOffersNoFileNameButTheFileOfLoad) {
  coreview::testing::Write(folder / "start.review", "start\n");
  coreview::testing::Write(folder / "model.step", "not a model\n");
  const Result result = Type({"leader open start.re\t\n", "load mod\t\n"});
  EXPECT_THAT(result.out, HasSubstr("shell:1: unknown document 'start.re'"));
  EXPECT_THAT(result.out, HasSubstr("shell:2: model.step: "));
}

// What was typed comes back in the next session (Ctrl-P, the line before),
// from a file that only its owner may read.
TEST_F(TerminalTest, TheHistoryIsKeptBetweenSessions) {
  Type({"leader open Bracket\n"});
  const Result again =
      RunAtTerminal({"--observers", "1"}, {{kPrompt, "\x10\x10\n"}, {kPrompt, "quit\n"}});
  EXPECT_EQ(again.status, 0);
  EXPECT_THAT(again.out, HasSubstr("| leader: Bracket"));
  struct stat file {};
  ASSERT_EQ(stat((folder / "state/coreview/history").c_str(), &file), 0);
  EXPECT_EQ(file.st_mode & 0777, 0600u);
  struct stat held {};
  ASSERT_EQ(stat((folder / "state/coreview").c_str(), &held), 0);
  EXPECT_EQ(held.st_mode & 0777, 0700u);
}

}  // namespace
