// coreview as people run it: its exit status, its messages for bad input, the
// demo, the JSON and trace outputs, the config file, and documents of any
// size. Each case runs the installed-alike program in a folder of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "CoreviewFixture.h"
#include "Limits.h"
#include "Manual.h"
#include "support/NatsBuilt.h"

namespace {

namespace fs = std::filesystem;
using coreview::testing::CoreviewTest;
using coreview::testing::kCaseName;
using coreview::testing::kSanitized;
using coreview::testing::Lines;
using coreview::testing::Read;
using coreview::testing::Result;
using coreview::testing::Write;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Bad input of every kind: exit status 2, "FILE:LINE: reason" and nothing else
// on standard error, and no crash whatever the script holds.
struct BadInputCase {
  const char* name;
  std::string script;
  std::string message;
  std::string options = "";
};
void PrintTo(const BadInputCase& iCase, std::ostream* oOut) {
  *oOut << iCase.name;
}

class BadInputTest : public CoreviewTest, public ::testing::WithParamInterface<BadInputCase> {};

TEST_P(BadInputTest, StopsWithStatusTwoAndTheLineAndReason) {
  const Result result = RunScript(GetParam().script, GetParam().options);
  EXPECT_EQ(result.status, 2) << result.err;
  EXPECT_EQ(result.err, "s.review:" + GetParam().message + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, BadInputTest,
    ::testing::Values(
        BadInputCase{"unknownParticipant", "start\nobserver3 open Bracket\n",
                     "2: unknown participant 'observer3' (the participants are leader, observer1 "
                     "and observer2)"},
        BadInputCase{"unknownParticipantOfMany", "observer7 open Bracket\n",
                     "1: unknown participant 'observer7' (the participants are leader and "
                     "observer1 to observer4)",
                     "--observers 4"},
        BadInputCase{"unknownParticipantOfNone", "observer1 open Bracket\n",
                     "1: unknown participant 'observer1' (the only participant is leader)",
                     "--observers 0"},
        BadInputCase{"unknownParticipantName", "bob open Bracket\n",
                     "1: unknown participant 'bob'"},
        BadInputCase{"unknownParticipantInExpect", "expect observer9 role observer\n",
                     "1: unknown participant 'observer9' (the participants are leader, observer1 "
                     "and observer2)"},
        BadInputCase{"unknownDocument", "start\nleader open Nothing\n",
                     "2: unknown document 'Nothing'"},
        BadInputCase{"unknownDocumentInPath", "leader open Bracket\nleader select Nothing/Body\n",
                     "2: unknown document 'Nothing'"},
        BadInputCase{"documentNotOpen", "leader open Bracket\nleader select Gearbox/Housing\n",
                     "2: document 'Gearbox' is not open on leader"},
        BadInputCase{"pathOutsideTheCurrentWindow",
                     "leader open Bracket\nleader open Gearbox\nleader edit Bracket/Body/Pad.1\n",
                     "3: 'Bracket/Body/Pad.1' is not in the current window of leader (Gearbox)"},
        BadInputCase{"noCurrentWindow", "leader select-clear\n", "1: leader has no current window"},
        BadInputCase{"unknownWindow", "leader open Bracket\nleader activate Nowhere\n",
                     "2: unknown window 'Nowhere' on leader"},
        BadInputCase{"unknownWindowToClose", "observer1 close Bracket\n",
                     "1: unknown window 'Bracket' on observer1"},
        BadInputCase{"windowNameTaken", "leader open Bracket\nleader open Gearbox as Bracket\n",
                     "2: window 'Bracket' is open already on leader"},
        BadInputCase{"mistypedDocument", "leader open Brakcet\n",
                     "1: unknown document 'Brakcet' (did you mean 'Bracket'?)"},
        BadInputCase{"mistypedWindow", "leader open Gearbox\nleader activate Gaerbox\n",
                     "2: unknown window 'Gaerbox' on leader (did you mean 'Gearbox'?)"},
        BadInputCase{"mistypedEntity", "leader open Bracket\nleader edit Bracket/Body/Pokcet.2\n",
                     "2: unknown entity 'Bracket/Body/Pokcet.2' (did you mean "
                     "'Bracket/Body/Pocket.2'?)"},
        BadInputCase{"entityOfAnotherCase",
                     "leader open Bracket\nleader select Bracket/body/Pad.1\n",
                     "2: unknown entity 'Bracket/body/Pad.1' (did you mean 'Bracket/Body/Pad.1'?)"},
        BadInputCase{"slipsInEveryName", "leader open Bracket\nleader select Bracket/Bdoy/PAD.1\n",
                     "2: unknown entity 'Bracket/Bdoy/PAD.1' (did you mean 'Bracket/Body/Pad.1'?)"},
        BadInputCase{"mistypedField", "expect leader selction []\n",
                     "1: unknown field 'selction' (did you mean 'selection'?) (usage: expect P "
                     "FIELD VALUE | expect inStep VALUE)"},
        BadInputCase{"mistypedMemberOfAField", "expect leader windows.1.nmae Bracket\n",
                     "1: unknown field 'windows.1.nmae' (did you mean 'windows.1.name'?) (usage: "
                     "expect P FIELD VALUE | expect inStep VALUE)"},
        BadInputCase{"listShortened", "list docs\n",
                     "1: lists documents or entities, not 'docs' (did you mean 'documents'?) "
                     "(usage: list documents | list entities DOC)"},
        BadInputCase{
            "longPath",
            "leader open Bracket\nleader select Bracket/Body/" + std::string(1'000'000, 'p') + "\n",
            "2: unknown entity 'Bracket/Body/" + std::string(35, 'p') + "..." +
                std::string(24, 'p') + "' (1000013 bytes)"},
        BadInputCase{"joinPastTheLimit", "start\njoin\njoin\n",
                     "3: 64 observers take part already: no more may join", "--observers 63"},
        BadInputCase{"inStepNotABoolean", "expect inStep maybe\n",
                     "1: inStep is true or false, not 'maybe' (usage: expect P FIELD VALUE | "
                     "expect inStep VALUE)"},
        BadInputCase{"unknownEntity",
                     "leader open Bracket\nleader select Bracket/Body/Pad.1 Bracket/Body/Nothing\n",
                     "2: unknown entity 'Bracket/Body/Nothing'"},
        BadInputCase{"unknownVerb", "start\nleader dance\n", "2: unknown verb 'dance'"},
        BadInputCase{"unknownTopVerb", "begin\n", "1: unknown verb 'begin'"},
        BadInputCase{"missingArgument", "leader open\n",
                     "1: missing argument DOC (usage: P open DOC [private] [as NAME])"},
        BadInputCase{"setAfterStart", "start\nset UI_COLLABSelection=0\n",
                     "2: 'set' only before 'start'"},
        BadInputCase{"unsetAfterStart", "start\nend\nunset UI_COLLABSelection\n",
                     "3: 'unset' only before 'start'"},
        BadInputCase{"projectLevelAfterStart", "start\nproject-level 2\n",
                     "2: 'project-level' only before 'start'"},
        BadInputCase{"startTwice", "start\nstart\n", "2: a co-review is running already"},
        BadInputCase{"joinBeforeStart", "join\n", "1: no co-review is running"},
        BadInputCase{"syncAfterEnd", "start\nend\nsync\n", "3: no co-review is running"},
        BadInputCase{"endBeforeStart", "end\n", "1: no co-review is running"},
        BadInputCase{"documentTwice", "document Bracket Part Body\n",
                     "1: document 'Bracket' is defined already"},
        BadInputCase{"badDocument", "document Plate Part A/\n",
                     "1: entity 'A/': empty name (usage: document NAME KIND ENTITY...)"},
        BadInputCase{"siblingsOfOneName", "\ndocument Plate Part Body Body/Hole Body/Hole\n",
                     "2: entity 'Body/Hole' is given twice (usage: document NAME KIND ENTITY...)"},
        BadInputCase{
            "unknownField", "expect leader colour red\n",
            "1: unknown field 'colour' (usage: expect P FIELD VALUE | expect inStep VALUE)"},
        BadInputCase{"unterminatedQuote", "leader workbench \"Part\n", "1: unterminated quote"},
        BadInputCase{"binary",
                     std::string("start\n\x7f"
                                 "ELF\x02\x01\x01\0\0\0",
                                 14),
                     "2: control character in the line"},
        BadInputCase{"notUtf8", "leader workbench caf\xe9\n", "1: the line is not UTF-8 text"}),
    kCaseName);

// A document file among the resources that cannot be loaded names its line.
struct DocumentFileCase {
  const char* name;
  std::string text;
  std::string message;  // after "coreview: res/documents/Bad.veldoc:"
};
void PrintTo(const DocumentFileCase& iCase, std::ostream* oOut) {
  *oOut << iCase.name;
}

class DocumentFileTest : public CoreviewTest,
                         public ::testing::WithParamInterface<DocumentFileCase> {};

TEST_P(DocumentFileTest, IsRefusedWithItsFileAndLine) {
  fs::copy(RESOURCES, folder / "res", fs::copy_options::recursive);
  Write(folder / "res/documents/Bad.veldoc", GetParam().text);
  const Result result = RunScript("start\n", "", "VEL_RESOURCE_DIR=res");
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, "coreview: res/documents/Bad.veldoc:" + GetParam().message + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Files, DocumentFileTest,
    ::testing::Values(DocumentFileCase{"siblingsOfOneName",
                                       "document Bad Part\nBody\nBody/Pad\n# again\nBody/Pad\n",
                                       "5: entity 'Body/Pad' is given twice"},
                      DocumentFileCase{"badName", "# a part\ndocument Bad Part\nBody\nBody//Pad\n",
                                       "4: entity 'Body//Pad': empty name"},
                      DocumentFileCase{"badKind", "\ndocument Bad Part-1\nBody\n",
                                       "2: document kind must be letters and digits"},
                      DocumentFileCase{"noHeader", "Body\n", "1: expected 'document NAME KIND'"}),
    kCaseName);

TEST_F(CoreviewTest, ABadLineStopsTheScriptBeforeAnythingRuns) {
  Write(folder / "state.json", "kept\n");
  const Result result =
      RunScript("start\nleader open Bracket\nleader dance\n", "--json state.json");
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(Read(folder / "state.json"), "kept\n");
}

TEST_F(CoreviewTest, ADashReadsTheScriptFromStandardInput) {
  Result result =
      Run("run - --observers 1", "", "start\nleader open Bracket\nexpect inStep true\n");
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_THAT(result.out, HasSubstr("> leader open Bracket\n"));
  result = Run("run -", "", "start\nleader dance\n");
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, "stdin:2: unknown verb 'dance'\n");
}

TEST_F(CoreviewTest, ALeadingByteOrderMarkIsNoPartOfTheFirstVerb) {
  const Result result = RunScript("\xEF\xBB\xBFstart\nexpect inStep true\n");
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
}

TEST_F(CoreviewTest, AnEmptyScriptIsToldOf) {
  const Result result = RunScript("# nothing yet\n\n## A heading\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "s.review: warning: the script holds no command\n");
  EXPECT_EQ(Lines(result.out).back(), "observers in step: yes");
}

TEST_F(CoreviewTest, BadInputMidwayKeepsWhatRanAndWritesNoState) {
  Write(folder / "state.json", "kept\n");
  const Result result =
      RunScript("start\nleader open Bracket\nleader activate Gearbox\n", "--json state.json");
  EXPECT_EQ(result.status, 2);
  EXPECT_THAT(result.out, HasSubstr("> leader open Bracket\n"));
  EXPECT_EQ(result.err, "s.review:3: unknown window 'Gearbox' on leader\n");
  EXPECT_EQ(Read(folder / "state.json"), "kept\n");
}

struct UsageCase {
  const char* name;
  std::string arguments;
  std::string message;  // the start of standard error
  std::string help;     // the subcommand whose help the last line points to; "-" for none
};
void PrintTo(const UsageCase& iCase, std::ostream* oOut) {
  *oOut << iCase.name;
}

class UsageTest : public CoreviewTest, public ::testing::WithParamInterface<UsageCase> {};

// Nothing runs, and the error points to the help to read.
TEST_P(UsageTest, StopsWithStatusTwo) {
  if (vel::testing::NeedsNatsBuilt(GetParam().arguments)) GTEST_SKIP() << "built without NATS";
  Write(folder / "s.review", "start\n");
  fs::create_directories(folder / "folder");
  fs::create_directories(folder / "sub");
  Write(folder / "sub/loads.review", "load model.step\nstart\n");
  Write(folder / "c.conf", "user = someone\n");
  const Result result = Run(GetParam().arguments);
  EXPECT_EQ(result.status, 2) << result.err;
  EXPECT_THAT(result.err, StartsWith(GetParam().message));
  EXPECT_EQ(result.out, "");
  const std::vector<std::string> lines = Lines(result.err);
  ASSERT_FALSE(lines.empty());
  if (GetParam().help == "-") {
    EXPECT_EQ(lines.size(), 1u) << result.err;
  } else {
    const std::string command =
        GetParam().help.empty() ? "coreview" : "coreview " + GetParam().help;
    EXPECT_EQ(lines.back(), "Run '" + command + " --help' for the usage.");
  }
}

// As long as one word of a command line may be.
const std::string kLongWord(100'000, 'x');
const std::string kLongWordShown =
    std::string(46, 'x') + "..." + std::string(24, 'x') + "' (100002 bytes)";

INSTANTIATE_TEST_SUITE_P(
    CommandLines, UsageTest,
    ::testing::Values(
        UsageCase{"noCommand", "", "coreview: a subcommand is required: demo, run, shell, ", ""},
        UsageCase{"unknownCommand", "dance", "coreview: unknown subcommand 'dance'\n", ""},
        UsageCase{"mistypedCommand", "demoo",
                  "coreview: unknown subcommand 'demoo' (did you mean 'demo'?)\n", ""},
        UsageCase{"mistypedHelpTopic", "help shel",
                  "coreview: help: unknown subcommand 'shel' (did you mean 'shell'?)\n", ""},
        UsageCase{"unknownOption", "demo --colour", "coreview: unknown option '--colour'\n",
                  "demo"},
        UsageCase{"mistypedOption", "demo --observer 3",
                  "coreview: unknown option '--observer' (did you mean '--observers'?)\n", "demo"},
        UsageCase{"longUnknownOption", "run s.review --" + kLongWord,
                  "coreview: unknown option '--" + kLongWordShown + "\n", "run"},
        UsageCase{"optionOfAnotherSubcommand", "shell --json x.json",
                  "coreview: shell takes no --json (demo, run", "shell"},
        UsageCase{"optionBeforeItsSubcommand", "--observers 3 demo",
                  "coreview: --observers is an option of demo, run", ""},
        UsageCase{"programOptionAfterASubcommand", "demo --version",
                  "coreview: --version is an option of coreview itself: give it before the "
                  "subcommand\n",
                  "demo"},
        UsageCase{"optionWithoutItsValue", "demo --observers",
                  "coreview: --observers needs a value: N (0..64)\n", "demo"},
        UsageCase{"optionFollowedByAnother", "run s.review --trace --json x",
                  "coreview: --trace needs a value: FILE\n", "run"},
        UsageCase{"unexpectedArgument", "demo s.review",
                  "coreview: unexpected argument 's.review'\n", "demo"},
        UsageCase{"tooManyObservers", "demo --observers 65",
                  "coreview: --observers: from 0 to 64, not 65\n", "demo"},
        UsageCase{"negativeObservers", "run s.review --observers -1",
                  "coreview: --observers: from 0 to 64, not -1\n", "run"},
        UsageCase{"observersNotANumber", "demo --observers two",
                  "coreview: --observers: 'two' is not a number\n", "demo"},
        UsageCase{"observersNotAWholeNumber", "shell --observers 1.5",
                  "coreview: --observers: '1.5' is not a number\n", "shell"},
        UsageCase{"observersOutOfAnyRange", "demo --observers 99999999999999999999",
                  "coreview: --observers: from 0 to 64, not 99999999999999999999\n", "demo"},
        UsageCase{"leaderObserversNotANumber",
                  "lead --session s --nats nats://127.0.0.1:1 --observers abc",
                  "coreview: --observers: 'abc' is not a number\n", "lead"},
        UsageCase{"runWithoutScript", "run", "coreview: SCRIPT is required\n", "run"},
        UsageCase{"missingScript", "run missing.review",
                  "coreview: missing.review: cannot be read (No such file or directory)\n", "-"},
        UsageCase{"scriptIsAFolder", "run folder", "coreview: folder: is a folder, not a script\n",
                  "-"},
        UsageCase{"longScriptName", "run " + std::string(300, 's'),
                  "coreview: " + std::string(48, 's') + "..." + std::string(24, 's') +
                      " (300 bytes): cannot be read (File name too long)\n",
                  "-"},
        UsageCase{"bothOnStandardOutput", "run s.review --json - --trace -",
                  "coreview: --json - and --trace - cannot both use standard output\n", "run"},
        UsageCase{"traceCannotBeWritten", "run s.review --trace folder",
                  "coreview: folder: cannot be written (it is a folder)\n", "-"},
        UsageCase{"jsonIntoNoFolder", "demo --json missing/state.json",
                  "coreview: missing/state.json: cannot be written (there is no folder missing)\n",
                  "-"},
        UsageCase{"jsonOverTheScript", "run s.review --json ./s.review",
                  "coreview: --json would overwrite the script ./s.review\n", "run"},
        UsageCase{"traceOverTheScript", "run folder/../s.review --trace s.review",
                  "coreview: --trace would overwrite the script s.review\n", "run"},
        UsageCase{"jsonOverAStepFileThatTheScriptLoads",
                  "run sub/loads.review --json sub/model.step",
                  "coreview: --json would overwrite the STEP file sub/model.step\n", "run"},
        UsageCase{"traceOverADocument", "run s.review --document m.step --trace ./m.step",
                  "coreview: --trace would overwrite the STEP file ./m.step\n", "run"},
        UsageCase{"jsonOverTheConfigFile",
                  "demo --nats nats://127.0.0.1:1 --config c.conf --json c.conf",
                  "coreview: --json would overwrite the config file c.conf\n", "demo"},
        UsageCase{"traceOverTheInvite",
                  "observe --invite i.invite --nats nats://127.0.0.1:1 --trace i.invite",
                  "coreview: --trace would overwrite the invite i.invite\n", "observe"},
        UsageCase{"jsonOverThePasswordFile",
                  "lead --session s --nats nats://127.0.0.1:1 --password-file pw --json pw",
                  "coreview: --json would overwrite the password file pw\n", "lead"},
        UsageCase{"jsonAndTraceInOneFile", "demo --json out --trace ./out",
                  "coreview: --json and --trace name the same file out\n", "demo"},
        UsageCase{"configIsAFolder", "demo --nats nats://127.0.0.1:1 --config folder",
                  "coreview: folder: is a folder, not a config file\n", "-"},
        UsageCase{"serverOfAnotherScheme", "lead --session s --nats http://127.0.0.1:1",
                  "coreview: --nats takes servers as nats://HOST:PORT (tls://HOST:PORT for TLS), "
                  "not http://\n",
                  "lead"},
        UsageCase{"laterServerOfAnotherScheme",
                  "run s.review --nats nats://127.0.0.1:1,foo://127.0.0.1:2",
                  "coreview: --nats takes servers as nats://HOST:PORT (tls://HOST:PORT for TLS), "
                  "not foo://\n",
                  "run"}),
    kCaseName);

// Scripts and lines of commands have a bound, as STEP files have: an endless
// input is refused once it passes it, a large file before it is read.
struct BoundCase {
  const char* name;
  std::string arguments;
  std::string input;  // standard input
  std::string message;
};
void PrintTo(const BoundCase& iCase, std::ostream* oOut) {
  *oOut << iCase.name;
}

class InputBoundTest : public CoreviewTest, public ::testing::WithParamInterface<BoundCase> {};

TEST_P(InputBoundTest, RefusesWhatPassesIt) {
  // Sparse: as large as it says, on no disk.
  Write(folder / "large.review", "");
  fs::resize_file(folder / "large.review", 65 << 20);
  const Result result =
      coreview::testing::RunCoreview(folder, "", "", GetParam().arguments, GetParam().input);
  EXPECT_EQ(result.status, 2);
  EXPECT_THAT(result.err, ::testing::EndsWith(GetParam().message));
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, InputBoundTest,
    ::testing::Values(
        BoundCase{"aDevice", "run /dev/zero", "/dev/null",
                  "coreview: /dev/zero: holds more than 64 MiB: scripts over 64 MiB are not "
                  "read\n"},
        BoundCase{"standardInput", "run -", "/dev/zero",
                  "coreview: stdin: holds more than 64 MiB: scripts over 64 MiB are not read\n"},
        BoundCase{"aLargeFile", "run large.review", "/dev/null",
                  "coreview: large.review: is 65 MiB: scripts over 64 MiB are not read\n"},
        BoundCase{"aLineOfTheShell", "shell", "/dev/zero",
                  "shell:1: the line holds more than 64 MiB: lines over 64 MiB are not read\n"}),
    kCaseName);

// The manual page tells of every subcommand and option that the help shows.
TEST_F(CoreviewTest, TheManualPageNamesEveryOption) {
  coreview::testing::ExpectManualNamesEveryOption(
      COREVIEW, MANUAL, {"", "demo", "run", "shell", "lead", "observe", "inspect", "help"});
}

// The config file: the default one in $XDG_CONFIG_HOME/coreview, or the one
// --config names, gives the NATS settings that the command line leaves out.
// No server listens on port 1: the error names the URL that was taken.
struct ConfigCase {
  const char* name;
  std::string config;  // cfg/coreview/config, none when empty
  std::string arguments;
  int status;
  std::string shown;             // in standard error
  std::string environment = "";  // assignments besides XDG_CONFIG_HOME
};
void PrintTo(const ConfigCase& iCase, std::ostream* oOut) {
  *oOut << iCase.name;
}

class ConfigTest : public CoreviewTest, public ::testing::WithParamInterface<ConfigCase> {};

TEST_P(ConfigTest, GivesWhatTheCommandLineLeavesOut) {
  if (vel::testing::NeedsNatsBuilt(GetParam().arguments)) GTEST_SKIP() << "built without NATS";
  if (!GetParam().config.empty()) {
    fs::create_directories(folder / "cfg/coreview");
    Write(folder / "cfg/coreview/config", GetParam().config);
  }
  Write(folder / "other.conf", "nats = nats://127.0.0.1:3\n");
  // An observer takes part with an invite, here on its standard input; its
  // leader's key is one (RFC 8032's first), as a leader's invite names it.
  const Result result =
      Run(GetParam().arguments, "XDG_CONFIG_HOME=\"$PWD/cfg\" " + GetParam().environment,
          "velcollab-invite-3:s:" + std::string(42, 'B') +
              "A:11qYAYKxCrfVS_7TyWQHOg7hcvPapiMlrwIaaPcHURo\n");
  EXPECT_EQ(result.status, GetParam().status) << result.err;
  EXPECT_THAT(result.err, HasSubstr(GetParam().shown));
  EXPECT_THAT(result.err, ::testing::Not(HasSubstr("s3cret")));
}

const std::string kUnreachable =
    "no NATS server reachable at nats://127.0.0.1:1 (start one with: nats-server -a 127.0.0.1 -p "
    "1)\n";

// The example config file of the README, as a reader copies it.
std::string ReadmeConfig() {
  const std::string readme = Read(README);
  const std::size_t section = readme.find("**The config file.**");
  const std::size_t begin = readme.find("```\n", section) + 4;
  return readme.substr(begin, readme.find("```", begin) - begin);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ConfigTest,
    ::testing::Values(
        ConfigCase{"serverFromTheConfig", "# ours\n\nnats = nats://127.0.0.1:1\n",
                   "observe --session s --invite -", 2, "coreview: " + kUnreachable},
        ConfigCase{"theReadmesExample", ReadmeConfig(), "observe --session s --invite -", 2,
                   "cfg/coreview/observer.pw: cannot be read (No such file or directory)\n"},
        ConfigCase{"aCommentAfterAValue", "nats = nats://127.0.0.1:1   # the office\n",
                   "observe --session s --invite -", 2, "coreview: " + kUnreachable},
        ConfigCase{"aByteOrderMark", "\xEF\xBB\xBFnats = nats://127.0.0.1:1\n",
                   "observe --session s --invite -", 2, "coreview: " + kUnreachable},
        ConfigCase{"serverFromTheEnvironment", "nats = nats://127.0.0.1:1\n",
                   "observe --session s --invite -", 2,
                   "coreview: no NATS server reachable at nats://127.0.0.1:4 ",
                   "NATS_URL=nats://127.0.0.1:4"},
        ConfigCase{
            "commandLineBeforeTheEnvironment", "", "lead --session s --nats nats://127.0.0.1:2", 2,
            "no NATS server reachable at nats://127.0.0.1:2 ", "NATS_URL=nats://127.0.0.1:4"},
        ConfigCase{"environmentServerOfAnotherScheme", "", "lead --session s", 2,
                   "coreview: NATS_URL takes servers as nats://HOST:PORT (tls://HOST:PORT for "
                   "TLS), not http://\n",
                   "NATS_URL=http://127.0.0.1:4"},
        ConfigCase{"aReviewInThisProcessTakesNoServerFromTheEnvironment", "", "demo --observers 0",
                   0, "", "NATS_URL=nats://127.0.0.1:4"},
        ConfigCase{"passwordFromTheEnvironmentBeforeTheConfig",
                   "nats = nats://127.0.0.1:1\npassword-file = missing.pw\n",
                   "observe --session s --invite -", 2, "coreview: " + kUnreachable,
                   "COREVIEW_NATS_PASSWORD=s3cret"},
        ConfigCase{"tokenFromTheEnvironmentBeforeTheConfig",
                   "nats = nats://127.0.0.1:1\ntoken-file = missing.token\n",
                   "observe --session s --invite -", 2, "coreview: " + kUnreachable,
                   "COREVIEW_NATS_TOKEN=s3cret"},
        ConfigCase{"passwordFileOnTheCommandLineBeforeTheEnvironment",
                   "nats = nats://127.0.0.1:1\n",
                   "observe --session s --invite - --password-file given.pw", 2,
                   "coreview: given.pw: cannot be read (No such file or directory)\n",
                   "COREVIEW_NATS_PASSWORD=s3cret"},
        ConfigCase{"commandLineFirst", "nats = nats://127.0.0.1:1\n",
                   "lead --session s --nats nats://127.0.0.1:2", 2,
                   "no NATS server reachable at nats://127.0.0.1:2 "},
        ConfigCase{"anotherConfigFile", "nats = nats://127.0.0.1:1\n",
                   "observe --session s --invite - --config other.conf", 2,
                   "no NATS server reachable at nats://127.0.0.1:3 "},
        ConfigCase{"filesBesideTheConfig",
                   "nats = nats://127.0.0.1:1\n  password-file =  observer.pw \n",
                   "observe --session s", 2,
                   "cfg/coreview/observer.pw: cannot be read (No such file or directory)\n"},
        ConfigCase{"aRunThroughAServerReadsIt", "nats = nats://127.0.0.1:3\ntoken-file = t\n",
                   "demo --nats nats://127.0.0.1:1", 2,
                   "/cfg/coreview/t: cannot be read (No such file or directory)\n"},
        ConfigCase{"aReviewInThisProcessDoesNot", "nats is not set like this\n",
                   "demo --observers 0", 0, ""},
        ConfigCase{"noServerAnywhere", "", "lead --session s", 2,
                   "coreview: --nats is required (or nats in the config file)\n"
                   "Run 'coreview lead --help' for the usage.\n"},
        ConfigCase{"missingConfigFile", "", "observe --session s --config missing.conf", 2,
                   "coreview: missing.conf: cannot be read (No such file or directory)\n"},
        ConfigCase{"unknownSetting", "nats = nats://127.0.0.1:1\nnat = x\n", "observe --session s",
                   2, "/cfg/coreview/config:2: unknown setting 'nat' (did you mean 'nats'?)\n"},
        ConfigCase{"noEquals", "nats\n", "observe --session s", 2,
                   "/cfg/coreview/config:1: expected NAME = VALUE\n"},
        ConfigCase{"settingTwice", "user = a\n#\nuser = b\n", "observe --session s", 2,
                   "/cfg/coreview/config:3: user is set already on line 1\n"},
        ConfigCase{"noValue", "user =\n", "observe --session s", 2,
                   "/cfg/coreview/config:1: user has no value\n"},
        ConfigCase{"noPassword", "password = s3cret\n", "observe --session s", 2,
                   "/cfg/coreview/config:1: the config file holds no password: put it in a "
                   "file of its own and name that file with password-file\n"},
        ConfigCase{"noToken", "token = s3cret\n", "observe --session s", 2,
                   "/cfg/coreview/config:1: the config file holds no token: "},
        ConfigCase{"noPasswordInTheUrl", "nats = nats://me:s3cret@127.0.0.1:1\n",
                   "observe --session s", 2,
                   "/cfg/coreview/config:1: the config file holds no password: "},
        ConfigCase{"noPasswordInALaterUrlOfTheList",
                   "nats = nats://127.0.0.1:1,nats://me:s3cret@127.0.0.1:2\n",
                   "observe --session s", 2,
                   "/cfg/coreview/config:1: the config file holds no password: "},
        ConfigCase{"noUserInTheWebSocketUrl",
                   "nats = nats://127.0.0.1:1\nwebsocket = wss://me:s3cret@127.0.0.1:4\n",
                   "lead --session s", 2,
                   "/cfg/coreview/config:2: websocket may name no user and no password: browsers "
                   "give their own\n"},
        ConfigCase{"noUserInTheWebSocketOption", "",
                   "lead --session s --nats nats://127.0.0.1:1 --websocket ws://me:s3cret@h:4", 2,
                   "coreview: --websocket may name no user and no password: browsers give their "
                   "own\n"},
        ConfigCase{"aServerList", "nats = nats://127.0.0.1:1, nats://127.0.0.1:2\n",
                   "observe --session s --invite -", 2,
                   "coreview: no NATS server reachable at nats://127.0.0.1:1,nats://127.0.0.1:2 "},
        ConfigCase{"timingsFromTheConfig", "nats = nats://127.0.0.1:1\nleader-wait = later\n",
                   "observe --session s", 2,
                   "coreview: --leader-wait takes a duration such as 3s or 1500ms, not 'later'\n"},
        ConfigCase{"aTimeoutFromTheConfig", "nats = nats://127.0.0.1:1\ntimeout = 0.2s\n",
                   "lead --session s", 2, "coreview: --timeout is at least 1 s"}),
    kCaseName);

// What the command line answers without running a review.
struct AnswerCase {
  const char* name;
  std::string arguments;
  std::vector<std::string> shown;  // in standard output
};
void PrintTo(const AnswerCase& iCase, std::ostream* oOut) {
  *oOut << iCase.name;
}

class AnswerTest : public CoreviewTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(AnswerTest, SucceedsWithTheAnswerOnStandardOutput) {
  if (vel::testing::NeedsNatsBuilt(GetParam().arguments)) GTEST_SKIP() << "built without NATS";
  const Result result = Run(GetParam().arguments);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  for (const std::string& shown : GetParam().shown) EXPECT_THAT(result.out, HasSubstr(shown));
  EXPECT_THAT(result.out, ::testing::Not(HasSubstr("observers in step")));
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, AnswerTest,
    ::testing::Values(AnswerCase{"version", "--version", {"coreview " VERSION "\n"}},
                      AnswerCase{"help",
                                 "--help",
                                 {"Usage: coreview", "demo", "shell", "help", "Exit status",
                                  std::string("man -l ") + MANUAL}},
                      AnswerCase{"helpSubcommand", "help", {"Usage: coreview", "demo", "shell"}},
                      AnswerCase{"helpOfASubcommand",
                                 "help run",
                                 {"Usage: coreview run", "--observers", "SCRIPT"}},
                      AnswerCase{"subcommandHelp",
                                 "lead --help",
                                 {"Usage: coreview lead", "--session", "--nats"}}),
    kCaseName);

TEST_F(CoreviewTest, TheDemoEndsWithTheObserversInStep) {
  const Result result = Run("demo --json state.json");
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(Lines(result.out).back(), "observers in step: yes");
  const auto state = nlohmann::json::parse(Read(folder / "state.json"));
  EXPECT_TRUE(state["inStep"].get<bool>());
  // The leader, two observers and the one who joined late.
  ASSERT_EQ(state["participants"].size(), 4u);
  EXPECT_EQ(state["participants"][3]["name"], "observer3");
}

class DemoObserversTest : public CoreviewTest, public ::testing::WithParamInterface<int> {};

// Up to the most observers that may take part: with them, none joins late.
TEST_P(DemoObserversTest, EndsInStepWhateverTheNumberOfObservers) {
  const Result result = Run("demo --json state.json --observers " + std::to_string(GetParam()));
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(Lines(result.out).back(), "observers in step: yes");
  const auto state = nlohmann::json::parse(Read(folder / "state.json"));
  const int observers = std::min(GetParam() + 1, coreview::kMaxObservers);
  EXPECT_EQ(state["participants"].size(), static_cast<std::size_t>(observers + 1));
}

INSTANTIATE_TEST_SUITE_P(Counts, DemoObserversTest, ::testing::Values(0, 1, 4, 63, 64));

TEST_F(CoreviewTest, TheDemoUsesEverySynchronization) {
  const Result result = Run("demo --json state.json");
  ASSERT_EQ(result.status, 0) << result.err;
  const auto state = nlohmann::json::parse(Read(folder / "state.json"));
  const auto& observer = state["participants"][1];
  std::vector<std::string> dialogs;
  for (const auto& notice : observer["notices"]) dialogs.push_back(notice["dialog"]);
  EXPECT_EQ(dialogs, (std::vector<std::string>{"AfrCollabLeaderEntersPrivateSpace",
                                               "AfrCollabLeaderBackToPublicSpace"}));
  EXPECT_EQ(observer["activateCommands"], 1);
  EXPECT_EQ(observer["uiActive"], "Bracket/Body/Fillet.3");
  EXPECT_EQ(observer["workshop"], "Sketcher");
  for (const char* shown :
       {"> leader close Plate\n", "> join\n", "> end\n", "(60 paths)",
        "selection [Plate/Hole.1,Plate/Hole.2,Plate/Hole.3,Plate/Hole.4,... 60 in all]",
        "FileClose refused: not available in mode 256",
        "| The leader has entered a private space. Please wait      |"})
    EXPECT_THAT(result.out, HasSubstr(shown));
}

TEST_F(CoreviewTest, RunsAreTheSameByteForByte) {
  const Result first = Run("demo --trace first.trace --json first.json");
  const Result second = Run("demo --trace second.trace --json second.json");
  ASSERT_EQ(first.status, 0);
  EXPECT_EQ(first.out, second.out);
  EXPECT_EQ(Read(folder / "first.trace"), Read(folder / "second.trace"));
  EXPECT_EQ(Read(folder / "first.json"), Read(folder / "second.json"));
}

TEST_F(CoreviewTest, TraceLinesNameTheirParticipantAndShowNoAddress) {
  const Result result = RunScript("start\nleader open Bracket\nleader select Bracket/Body/Pad.1\n",
                                  "--observers 1 --trace s.trace");
  ASSERT_EQ(result.status, 0) << result.err;
  const std::vector<std::string> lines = Lines(Read(folder / "s.trace"));
  ASSERT_FALSE(lines.empty());
  for (const std::string& line : lines) {
    EXPECT_TRUE(line.starts_with("leader: ") || line.starts_with("observer1: ")) << line;
    if (line.find("#VEL") != std::string::npos || line.find("~VEL") != std::string::npos) {
      EXPECT_THAT(line, HasSubstr("[00000000]"));
    }
  }
  EXPECT_THAT(lines, ::testing::Contains("leader: --> VELAfrCollabSelection::CSOChangeCB"));
  EXPECT_THAT(lines, ::testing::Contains("observer1: --> VELAfrCollabSelection::ReceiveMessage"));
  EXPECT_THAT(lines, ::testing::Contains("leader: #VELAfrCollabFrmWindow[00000000]"));
}

TEST_F(CoreviewTest, TracePointersShowAddresses) {
  const Result result = RunScript("start\n", "--observers 0 --trace s.trace --trace-pointers");
  ASSERT_EQ(result.status, 0) << result.err;
  const std::vector<std::string> lines = Lines(Read(folder / "s.trace"));
  ASSERT_FALSE(lines.empty());
  EXPECT_THAT(lines.front(), StartsWith("leader: #VELAfrCollabFrmWindow["));
  EXPECT_NE(lines.front(), "leader: #VELAfrCollabFrmWindow[00000000]");
}

TEST_F(CoreviewTest, TracingIsOnlyOnWithTrace) {
  // The platform's own setting would turn tracing on and write to standard error.
  const Result result = RunScript("start\nleader open Bracket\n", "", "VEL_DEVELOPMENT_STAGE=1");
  ASSERT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_THAT(result.out, ::testing::Not(HasSubstr("-->")));
}

TEST_F(CoreviewTest, TraceOnStandardOutputFollowsTheTimeline) {
  const Result result = RunScript("start\nleader open Bracket\n", "--observers 1 --trace -");
  ASSERT_EQ(result.status, 0);
  const std::size_t command = result.out.find("> leader open Bracket");
  const std::size_t trace =
      result.out.find("leader: --> VELAfrCollabFrmWindow::WindowCreatedLeaderCB");
  ASSERT_NE(command, std::string::npos);
  ASSERT_NE(trace, std::string::npos);
  EXPECT_LT(command, trace);
}

TEST_F(CoreviewTest, TheCallersEnvironmentDoesNotDecideTheSwitches) {
  const Result result = RunScript(
      "start\nleader open Bracket\nleader select Bracket/Body/Pad.1\nexpect observer1 selection "
      "[Bracket/Body/Pad.1]\n",
      "", "UI_COLLABSelection=0 VEL_PROJECT_LEVEL=0");
  EXPECT_EQ(result.status, 0) << result.err;
}

TEST_F(CoreviewTest, AFailedExpectIsToldAndTheScriptGoesOn) {
  const Result result = RunScript(
      "start\nleader open Bracket\nexpect observer1 windows [Gearbox]\nleader select "
      "Bracket/Body/Pad.1\n"
      "expect observer2 selection []\nexpect observer1 windows.3.id 1\nexpect inStep true\n",
      "--json state.json");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(
      result.err,
      "s.review:3: expect failed: observer1 windows: expected [Gearbox], actual [Bracket]\n"
      "s.review:5: expect failed: observer2 selection: expected [], actual [Bracket/Body/Pad.1]\n"
      "s.review:6: expect failed: observer1 windows.3.id: expected 1, actual nothing at that "
      "position\n");
  EXPECT_TRUE(nlohmann::json::parse(Read(folder / "state.json"))["inStep"].get<bool>());
}

TEST_F(CoreviewTest, WhoListsEveryParticipantWithItsVerdict) {
  const Result result =
      RunScript("start\nleader open Bracket\nobserver1 open Gearbox\nwho\n", "--json state.json");
  EXPECT_EQ(result.status, 0) << result.err;
  const std::string out = result.out;
  EXPECT_NE(out.find("> who\n"
                     "participant  role      connection       last heard  in step\n"
                     "leader       leader    in this process  -           -\n"
                     "observer1    observer  in this process  -           no\n"
                     "observer2    observer  in this process  -           yes\n"),
            std::string::npos)
      << out;
  // In one process the JSON state has no presence: everyone is there.
  EXPECT_FALSE(nlohmann::json::parse(Read(folder / "state.json")).contains("presence"));
}

TEST_F(CoreviewTest, JsonOnStandardOutputIsAloneThere) {
  const Result result = RunScript("start\nleader open Bracket\n", "--observers 1 --json -");
  ASSERT_EQ(result.status, 0) << result.err;
  const auto state = nlohmann::json::parse(result.out);
  EXPECT_EQ(state["participants"][1]["windows"][0]["id"], 1);
  EXPECT_THAT(result.err, HasSubstr("observers in step: yes"));
}

// A chain of iDepth entities below the root: E1/E2/.../E<iDepth>.
std::string Chain(int iDepth) {
  std::string chain = "E1";
  for (int i = 2; i <= iDepth; ++i) chain.append("/E").append(std::to_string(i));
  return chain;
}

// Every participant loads the document and destroys it at the end: with a
// small stack, a recursion as deep as the tree would crash, and under a
// limit of memory, identifiers kept for every entity (a square of the depth)
// would not fit.
TEST_F(CoreviewTest, ADeepDocumentFitsInMemoryLinearInItsSize) {
  const std::string chain = Chain(20000);
  std::vector<std::string> limits = {"-s 256"};
  if (!kSanitized) limits.push_back("-v 262144");
  const Result result =
      RunScript("document Deep Part " + chain + "\nstart\nleader open Deep\nleader select Deep/" +
                    chain + "\nexpect observer2 selection [Deep/" + chain + "]\nend\n",
                "--json state.json", "", limits);
  ASSERT_EQ(result.status, 0) << result.err.substr(0, 1000);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(Lines(result.out).back(), "observers in step: yes");
  const auto state = nlohmann::json::parse(Read(folder / "state.json"));
  EXPECT_EQ(state["participants"][2]["selection"][0], "Deep/" + chain);
}

TEST_F(CoreviewTest, RunningOutOfMemoryHasAnExitStatusOfItsOwn) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer's allocator does not honour a memory limit";
  std::string document = "document Big Part";
  for (int i = 1; i <= 1'000'000; ++i) document.append(" E").append(std::to_string(i));
  const Result result =
      RunScript(document + "\nstart\nleader open Big\n", "--json state.json", "", {"-v 196608"});
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(result.err, "coreview: out of memory\n");
  EXPECT_FALSE(fs::exists(folder / "state.json"));
}

}  // namespace
