// The script language: words, values, the form of every verb, and the reason
// given for each kind of bad line.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Script.h"
#include "support/FrameFixture.h"

namespace coreview {
namespace {

using vel::testing::Must;

// The command of a line that holds one.
Command Parsed(std::string_view iLine) {
  std::optional<Command> command = Must(ParseLine(iLine));
  if (!command) throw std::runtime_error("no command in the line");
  return std::move(*command);
}

// Parameterized cases are named after their "name".
constexpr auto kCaseName = [](const auto& iInfo) { return std::string(iInfo.param.name); };

std::vector<std::string> Words(const std::string& iLine) {
  std::vector<std::string> words;
  for (const Token& token : Must(Tokenize(iLine))) words.push_back(token.text);
  return words;
}

struct TokenCase {
  const char* name;
  std::string line;
  std::vector<std::string> words;
};
void PrintTo(const TokenCase& iCase, std::ostream* oOut) {
  *oOut << iCase.name;
}

class TokenizeTest : public ::testing::TestWithParam<TokenCase> {};

TEST_P(TokenizeTest, SplitsTheLineIntoItsWords) {
  EXPECT_EQ(Words(GetParam().line), GetParam().words);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, TokenizeTest,
    ::testing::Values(
        TokenCase{"blanks", "  leader   activate\tBracket  ", {"leader", "activate", "Bracket"}},
        TokenCase{"hashInsideAWordIsNoComment",
                  "leader activate Bracket#2",
                  {"leader", "activate", "Bracket#2"}},
        TokenCase{
            "commentAfterWords", "leader open Bracket # shared", {"leader", "open", "Bracket"}},
        TokenCase{"commentGluedToNothing", "start #no blank needed after the hash", {"start"}},
        TokenCase{"onlyAComment", "   # nothing to do", {}}, TokenCase{"blankLine", " \t ", {}},
        TokenCase{"quotedBlanks",
                  "leader workbench \"Part Design\"",
                  {"leader", "workbench", "Part Design"}},
        TokenCase{"quotedHash", "leader workbench \"#1\"", {"leader", "workbench", "#1"}},
        TokenCase{"escapes",
                  R"(leader workbench "a \"b\" \\ c\n")",
                  {"leader", "workbench", R"(a "b" \ c\n)"}},
        TokenCase{
            "emptyQuotes", "expect leader uiActive \"\"", {"expect", "leader", "uiActive", ""}},
        TokenCase{"quotesJoinTheirWord", "x\"y z\"w", {"xy zw"}},
        TokenCase{"carriageReturn", "start\r", {"start"}},
        TokenCase{"utf8", "leader workbench Ébauche", {"leader", "workbench", "Ébauche"}}),
    kCaseName);

struct BadTokenCase {
  const char* name;
  std::string line;
  std::string reason;
};
void PrintTo(const BadTokenCase& iCase, std::ostream* oOut) {
  *oOut << iCase.name;
}

class TokenizeRefusesTest : public ::testing::TestWithParam<BadTokenCase> {};

TEST_P(TokenizeRefusesTest, GivesTheReason) {
  EXPECT_EQ(Tokenize(GetParam().line).GetStatus(), vel::Status::BadInput(GetParam().reason));
}

INSTANTIATE_TEST_SUITE_P(
    Lines, TokenizeRefusesTest,
    ::testing::Values(
        BadTokenCase{"unterminatedQuote", "leader workbench \"Part", "unterminated quote"},
        BadTokenCase{"escapedClosingQuote", R"(leader workbench "Part\")", "unterminated quote"},
        BadTokenCase{"controlCharacter",
                     "leader open Br\x01"
                     "acket",
                     "control character in the line"},
        BadTokenCase{"nulByte", std::string("start\0", 6), "control character in the line"},
        BadTokenCase{"delete", "start\x7F", "control character in the line"},
        BadTokenCase{"notUtf8", "leader open \xff", "the line is not UTF-8 text"},
        BadTokenCase{"overlong", "leader open \xc0\x80", "the line is not UTF-8 text"},
        BadTokenCase{"surrogate", "leader open \xed\xa0\x80", "the line is not UTF-8 text"},
        BadTokenCase{"truncatedSequence", "leader open \xe2\x82", "the line is not UTF-8 text"},
        BadTokenCase{"aboveUnicode", "leader open \xf4\x90\x80\x80", "the line is not UTF-8 text"}),
    kCaseName);

struct ValueCase {
  const char* name;
  std::string text;
  Value value;
  std::string formatted;
};
void PrintTo(const ValueCase& iCase, std::ostream* oOut) {
  *oOut << iCase.name;
}

class ValueTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ValueTest, ReadsTheValueAndWritesItBackTheSameWay) {
  const Value value = Must(ParseValue(GetParam().text));
  EXPECT_EQ(value, GetParam().value);
  EXPECT_EQ(FormatValue(value), GetParam().formatted);
  EXPECT_EQ(Must(ParseValue(FormatValue(value))), value);
}

INSTANTIATE_TEST_SUITE_P(
    Values, ValueTest,
    ::testing::Values(
        ValueCase{"word", "Bracket", {false, "Bracket", {}}, "Bracket"},
        ValueCase{"number", "-1", {false, "-1", {}}, "-1"},
        ValueCase{"emptyText", "\"\"", {false, "", {}}, "\"\""},
        ValueCase{"quotedBlanks", "\"Part Design\"", {false, "Part Design", {}}, "\"Part Design\""},
        ValueCase{"commaInAWord", "a,b", {false, "a,b", {}}, "\"a,b\""},
        ValueCase{"emptyList", "[]", {true, "", {}}, "[]"},
        ValueCase{"blankList", "[  ]", {true, "", {}}, "[]"},
        ValueCase{"list",
                  "[Bracket,Gearbox#2]",
                  {true, "", {"Bracket", "Gearbox#2"}},
                  "[Bracket,Gearbox#2]"},
        ValueCase{"listWithBlanks", "[ 1 , 2 ]", {true, "", {"1", "2"}}, "[1,2]"},
        ValueCase{"quotedItems",
                  "[\"a,b\",\"\",\"x y\"]",
                  {true, "", {"a,b", "", "x y"}},
                  "[\"a,b\",\"\",\"x y\"]"}),
    kCaseName);

struct BadValueCase {
  const char* name;
  std::string text;
  std::string reason;
};
void PrintTo(const BadValueCase& iCase, std::ostream* oOut) {
  *oOut << iCase.name;
}

class ValueRefusesTest : public ::testing::TestWithParam<BadValueCase> {};

TEST_P(ValueRefusesTest, GivesTheReason) {
  EXPECT_EQ(ParseValue(GetParam().text).GetStatus(), vel::Status::BadInput(GetParam().reason));
}

INSTANTIATE_TEST_SUITE_P(
    Values, ValueRefusesTest,
    ::testing::Values(
        BadValueCase{"unclosedList", "[a,b", "a list ends with ']'"},
        BadValueCase{"emptyItem", "[a,,b]", "empty item in the list (quote it: \"\")"},
        BadValueCase{"trailingComma", "[a,]", "empty item in the list (quote it: \"\")"},
        BadValueCase{"junkAfterQuote", "[\"a\"b]", "expected ',' between the items of the list"},
        BadValueCase{"unquotedBlanks", "a b", "a value with blanks must be quoted: a b"},
        BadValueCase{"nestedList", "[[a]]", "unexpected '[' in the value"},
        BadValueCase{"strayQuote", "a\"b", "unexpected '\"' in the value"}),
    kCaseName);

// A line that parses, and what it must give.
struct LineCase {
  LineCase(const char* iName, std::string iLine, Verb iVerb, std::string iParticipant,
           std::vector<std::string> iArgs, bool iPrivate = false, std::string iWindowName = "")
      : name(iName),
        line(std::move(iLine)),
        verb(iVerb),
        participant(std::move(iParticipant)),
        args(std::move(iArgs)),
        isPrivate(iPrivate),
        windowName(std::move(iWindowName)) {}
  const char* name;
  std::string line;
  Verb verb;
  std::string participant;
  std::vector<std::string> args;
  bool isPrivate;
  std::string windowName;
};
void PrintTo(const LineCase& iCase, std::ostream* oOut) {
  *oOut << iCase.name;
}

class ParseLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(ParseLineTest, GivesTheVerbAndItsArguments) {
  const LineCase& expected = GetParam();
  const Command command = Parsed(expected.line);
  EXPECT_EQ(command.verb, expected.verb);
  EXPECT_EQ(command.participant, expected.participant);
  EXPECT_EQ(command.args, expected.args);
  EXPECT_EQ(command.isPrivate, expected.isPrivate);
  EXPECT_EQ(command.windowName, expected.windowName);
}

INSTANTIATE_TEST_SUITE_P(
    Verbs, ParseLineTest,
    ::testing::Values(
        LineCase{"document",
                 "document Plate Part Body Body/Hole.1",
                 Verb::Document,
                 "",
                 {"Plate", "Part", "Body", "Body/Hole.1"}},
        LineCase{"documentWithoutEntities",
                 "document Plate Part",
                 Verb::Document,
                 "",
                 {"Plate", "Part"}},
        LineCase{"set", "set UI_COLLABSelection=0", Verb::Set, "", {"UI_COLLABSelection", "0"}},
        LineCase{"setEmpty", "set X=", Verb::Set, "", {"X", ""}},
        LineCase{"setKeepsLaterEquals", "set X=a=b", Verb::Set, "", {"X", "a=b"}},
        LineCase{"unset", "unset UI_COLLABWorkbench", Verb::Unset, "", {"UI_COLLABWorkbench"}},
        LineCase{"start", "start", Verb::Start, "", {}},
        LineCase{"sync", "sync", Verb::Sync, "", {}}, LineCase{"join", "join", Verb::Join, "", {}},
        LineCase{"end", "end", Verb::End, "", {}}, LineCase{"print", "print", Verb::Print, "", {}},
        LineCase{"who", "who", Verb::Who, "", {}},
        LineCase{"open", "leader open Bracket", Verb::Open, "leader", {"Bracket"}},
        LineCase{"openPrivate",
                 "observer2 open Bracket private",
                 Verb::Open,
                 "observer2",
                 {"Bracket"},
                 true},
        LineCase{"openAs",
                 "leader open Bracket as Left",
                 Verb::Open,
                 "leader",
                 {"Bracket"},
                 false,
                 "Left"},
        LineCase{"openPrivateAs",
                 "leader open Bracket private as \"My view\"",
                 Verb::Open,
                 "leader",
                 {"Bracket"},
                 true,
                 "My view"},
        LineCase{"openAsNamedPrivate",
                 "leader open Bracket as private",
                 Verb::Open,
                 "leader",
                 {"Bracket"},
                 false,
                 "private"},
        LineCase{"activate", "leader activate Bracket#2", Verb::Activate, "leader", {"Bracket#2"}},
        LineCase{"close", "observer12 close Bracket", Verb::Close, "observer12", {"Bracket"}},
        LineCase{"select", "leader select A/b A/c", Verb::Select, "leader", {"A/b", "A/c"}},
        LineCase{"selectAdd", "leader select-add A/b", Verb::SelectAdd, "leader", {"A/b"}},
        LineCase{"selectRemove", "leader select-remove A/b", Verb::SelectRemove, "leader", {"A/b"}},
        LineCase{"selectClear", "leader select-clear", Verb::SelectClear, "leader", {}},
        LineCase{"edit", "leader edit A/b", Verb::Edit, "leader", {"A/b"}},
        LineCase{"activateCommand",
                 "leader activate-command A/b",
                 Verb::ActivateCommand,
                 "leader",
                 {"A/b"}},
        LineCase{"workbench", "leader workbench \"\"", Verb::Workbench, "leader", {""}},
        LineCase{"workshop", "leader workshop Sketcher", Verb::Workshop, "leader", {"Sketcher"}},
        LineCase{"heading", "  ## Selection  ", Verb::Heading, "", {"Selection"}},
        LineCase{"listDocuments", "list documents", Verb::List, "", {"documents"}},
        LineCase{"listEntities", "list entities Bracket", Verb::List, "", {"entities", "Bracket"}}),
    kCaseName);

TEST(ParseLineTest, ProjectLevelReadsAWholeNumber) {
  const Command command = Parsed("project-level -3");
  EXPECT_EQ(command.verb, Verb::ProjectLevel);
  EXPECT_EQ(command.number, -3);
}

TEST(ParseLineTest, ExpectTakesTheRestOfTheLineAsItsValue) {
  Command command = Parsed("expect observer1 selection [A/b, \"A c\"]  # two");
  EXPECT_EQ(command.verb, Verb::Expect);
  EXPECT_EQ(command.participant, "observer1");
  EXPECT_EQ(command.field, "selection");
  EXPECT_EQ(command.expected, (Value{true, "", {"A/b", "A c"}}));
  EXPECT_EQ(command.text, "expect observer1 selection [A/b, \"A c\"]");

  command = Parsed("expect inStep true");
  EXPECT_EQ(command.participant, "");
  EXPECT_EQ(command.field, "inStep");
  EXPECT_EQ(command.expected, (Value{false, "true", {}}));
}

TEST(ParseLineTest, FlagsTakeTrueOrFalse) {
  for (const char* line : {"expect inStep false", "expect leader windows.2.private true",
                           "expect observer1 windows.private [true,false]",
                           "expect leader windows.private []", "expect leader windows.count 0"}) {
    const auto command = ParseLine(line);
    EXPECT_TRUE(command && *command) << line;
  }
}

TEST(ParseLineTest, BlankAndCommentLinesAreNoCommand) {
  for (const char* line : {"", "   ", "# leader open Bracket"}) {
    const auto command = ParseLine(line);
    ASSERT_TRUE(command) << line;
    EXPECT_FALSE(*command) << line;
  }
}

struct BadLineCase {
  const char* name;
  std::string line;
  std::string reason;
};
void PrintTo(const BadLineCase& iCase, std::ostream* oOut) {
  *oOut << iCase.name;
}

class ParseLineRefusesTest : public ::testing::TestWithParam<BadLineCase> {};

TEST_P(ParseLineRefusesTest, GivesTheReason) {
  EXPECT_EQ(ParseLine(GetParam().line).GetStatus(), vel::Status::BadInput(GetParam().reason));
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ParseLineRefusesTest,
    ::testing::Values(
        BadLineCase{"unknownVerb", "dance", "unknown verb 'dance'"},
        BadLineCase{"whoOfOne", "who observer1", "unexpected argument 'observer1' (usage: who)"},
        BadLineCase{"unknownParticipantVerb", "leader dance", "unknown verb 'dance'"},
        BadLineCase{"unknownParticipant", "bob open Bracket", "unknown participant 'bob'"},
        BadLineCase{"observerZero", "observer0 open Bracket",
                    "unknown participant 'observer0' (did you mean 'observer1'?)"},
        BadLineCase{"observerLeadingZero", "observer01 open Bracket",
                    "unknown participant 'observer01' (did you mean 'observer1'?)"},
        BadLineCase{"mistypedParticipant", "obsrever12 select A/b",
                    "unknown participant 'obsrever12' (did you mean 'observer12'?)"},
        BadLineCase{"mistypedLeader", "Leader open Bracket",
                    "unknown participant 'Leader' (did you mean 'leader'?)"},
        BadLineCase{"mistypedVerb", "strat", "unknown verb 'strat' (did you mean 'start'?)"},
        BadLineCase{"mistypedParticipantVerb", "leader selcet-add A/b",
                    "unknown verb 'selcet-add' (did you mean 'select-add'?)"},
        BadLineCase{"participantVerbAlone", "open Bracket",
                    "'open' is a participant's verb (usage: P open DOC [private] [as NAME])"},
        BadLineCase{"longWordShortened", "leader open Bracket " + std::string(1'000'000, 'x'),
                    "unexpected argument '" + std::string(48, 'x') + "..." + std::string(24, 'x') +
                        "' (1000000 bytes) (usage: P open DOC [private] [as NAME])"},
        BadLineCase{"longVerbShortened", std::string(200, 'v'),
                    "unknown verb '" + std::string(48, 'v') + "..." + std::string(24, 'v') +
                        "' (200 bytes)"},
        BadLineCase{"missingVerb", "leader", "missing verb after 'leader'"},
        BadLineCase{"missingDocument", "leader open",
                    "missing argument DOC (usage: P open DOC [private] [as NAME])"},
        BadLineCase{"missingWindowName", "leader open Bracket as",
                    "missing argument NAME after 'as' (usage: P open DOC [private] [as NAME])"},
        BadLineCase{"emptyWindowName", "leader open Bracket as \"\"",
                    "empty window name (usage: P open DOC [private] [as NAME])"},
        BadLineCase{"privateTwice", "leader open Bracket private private",
                    "unexpected argument 'private' (usage: P open DOC [private] [as NAME])"},
        BadLineCase{"privateAfterName", "leader open Bracket as X private",
                    "unexpected argument 'private' (usage: P open DOC [private] [as NAME])"},
        BadLineCase{"missingWindow", "leader activate",
                    "missing argument NAME (usage: P activate NAME)"},
        BadLineCase{"extraWindow", "leader close A B",
                    "unexpected argument 'B' (usage: P close NAME)"},
        BadLineCase{"missingPath", "leader select",
                    "missing argument PATH (usage: P select PATH...)"},
        BadLineCase{"missingEditPath", "leader edit", "missing argument PATH (usage: P edit PATH)"},
        BadLineCase{"extraClear", "leader select-clear A/b",
                    "unexpected argument 'A/b' (usage: P select-clear)"},
        BadLineCase{"missingWorkbench", "leader workbench",
                    "missing argument NAME (usage: P workbench NAME)"},
        BadLineCase{"extraStart", "start now", "unexpected argument 'now' (usage: start)"},
        BadLineCase{"setWithoutValue", "set X",
                    "expected VAR=VALUE, not 'X' (usage: set VAR=VALUE)"},
        BadLineCase{"setBadName", "set 1X=2", "bad variable name '1X' (usage: set VAR=VALUE)"},
        BadLineCase{"setNothing", "set", "missing argument VAR=VALUE (usage: set VAR=VALUE)"},
        BadLineCase{"unsetBadName", "unset A-B", "bad variable name 'A-B' (usage: unset VAR)"},
        BadLineCase{"levelNotANumber", "project-level one",
                    "the level is a whole number, not 'one' (usage: project-level N)"},
        BadLineCase{"levelTooLarge", "project-level 99999999999",
                    "the level is a whole number, not '99999999999' (usage: project-level N)"},
        BadLineCase{"documentWithoutKind", "document Plate",
                    "missing argument KIND (usage: document NAME KIND ENTITY...)"},
        BadLineCase{
            "documentBadKind", "document Plate Part-1 A",
            "document kind must be letters and digits (usage: document NAME KIND ENTITY...)"},
        BadLineCase{"documentBadEntity", "document Plate Part A//B",
                    "entity 'A//B': empty name (usage: document NAME KIND ENTITY...)"},
        BadLineCase{"documentEntityTwice", "document Plate Part A A/B A",
                    "entity 'A' is given twice (usage: document NAME KIND ENTITY...)"},
        BadLineCase{"expectUnknownField", "expect leader colour red",
                    "unknown field 'colour' (usage: expect P FIELD VALUE | expect inStep VALUE)"},
        BadLineCase{
            "expectUnknownMember", "expect leader windows.colour red",
            "unknown field 'windows.colour' (usage: expect P FIELD VALUE | expect inStep VALUE)"},
        BadLineCase{"expectGroup", "expect leader messages 1",
                    "names a group of fields 'messages' (usage: expect P FIELD VALUE | expect "
                    "inStep VALUE)"},
        BadLineCase{
            "expectCountNotLast", "expect leader windows.count.id 1",
            "unknown field 'windows.count.id' (usage: expect P FIELD VALUE | expect inStep VALUE)"},
        BadLineCase{
            "expectPositionZero", "expect leader windows.0.id 1",
            "unknown field 'windows.0.id' (usage: expect P FIELD VALUE | expect inStep VALUE)"},
        BadLineCase{
            "expectUnknownParticipant", "expect bob role leader",
            "unknown participant 'bob' (usage: expect P FIELD VALUE | expect inStep VALUE)"},
        BadLineCase{"expectMissingValue", "expect leader role",
                    "missing argument VALUE (usage: expect P FIELD VALUE | expect inStep VALUE)"},
        BadLineCase{"expectInStepMissingValue", "expect inStep",
                    "missing argument VALUE (usage: expect P FIELD VALUE | expect inStep VALUE)"},
        BadLineCase{"expectBadList", "expect leader selection [a",
                    "a list ends with ']' (usage: expect P FIELD VALUE | expect inStep VALUE)"},
        BadLineCase{"expectInStepNotABoolean", "expect inStep maybe",
                    "inStep is true or false, not 'maybe' (usage: expect P FIELD VALUE | expect "
                    "inStep VALUE)"},
        BadLineCase{"expectInStepCapitalized", "expect inStep True",
                    "inStep is true or false, not 'True' (usage: expect P FIELD VALUE | expect "
                    "inStep VALUE)"},
        BadLineCase{"expectFlagNotABoolean", "expect leader windows.1.private 1",
                    "windows.1.private is true or false, not '1' (usage: expect P FIELD VALUE | "
                    "expect inStep VALUE)"},
        BadLineCase{"expectFlagsNotBooleans", "expect leader windows.private [false,no]",
                    "windows.private is true or false, not 'no' (usage: expect P FIELD VALUE | "
                    "expect inStep VALUE)"},
        BadLineCase{"unterminatedQuote", "leader workbench \"Part", "unterminated quote"},
        BadLineCase{"listNothing", "list",
                    "missing argument WHAT (usage: list documents | list entities DOC)"},
        BadLineCase{"listWhat", "list windows",
                    "lists documents or entities, not 'windows' (usage: list documents | list "
                    "entities DOC)"},
        BadLineCase{"listEntitiesOfNothing", "list entities",
                    "missing argument DOC (usage: list documents | list entities DOC)"},
        BadLineCase{"listTooMuch", "list documents Bracket",
                    "unexpected argument 'Bracket' (usage: list documents | list entities DOC)"}),
    kCaseName);

TEST(ParseScriptTest, NumbersEveryLineAndKeepsOnlyCommands) {
  const Script script =
      Must(ParseScript("s.review", "# a review\n\nstart\r\n  leader open Bracket # shared\nend"));
  ASSERT_EQ(script.commands.size(), 3u);
  EXPECT_EQ(script.commands[0].line, 3);
  EXPECT_EQ(script.commands[1].line, 4);
  EXPECT_EQ(script.commands[1].text, "leader open Bracket");
  EXPECT_EQ(script.commands[2].line, 5);
}

TEST(ParseScriptTest, ALeadingByteOrderMarkIsIgnored) {
  const Script script = Must(ParseScript("s.review", "\xEF\xBB\xBFstart\nend\n"));
  ASSERT_EQ(script.commands.size(), 2u);
  EXPECT_EQ(script.commands[0].verb, Verb::Start);
  // Anywhere else it is no blank.
  EXPECT_FALSE(ParseScript("s.review",
                           "start\n\xEF\xBB\xBF"
                           "end\n"));
}

TEST(ParseScriptTest, StopsAtTheFirstBadLineWithItsFileAndLine) {
  EXPECT_EQ(ParseScript("s.review", "start\nleader open Bracket\nleader dance\nleader twirl\n")
                .GetStatus(),
            vel::Status::BadInput("s.review:3: unknown verb 'dance'"));
}

TEST(ParseScriptTest, AnUnreadableFileIsNamedWithoutALine) {
  // Of the file as a whole: told after the program's name.
  EXPECT_EQ(
      LoadScript("/nonexistent/s.review").GetStatus(),
      vel::Status::Failed("/nonexistent/s.review: cannot be read (No such file or directory)"));
}

// Bad input names its line, and is told as it is; what is of no line (a
// whole file, the command line) is a failure, told after the program's name.
TEST(ScriptFailureTest, OnlyALinesFailureIsBadInput) {
  EXPECT_EQ(ScriptFailure("s.review", 3, "unknown verb 'dance'"),
            vel::Status::BadInput("s.review:3: unknown verb 'dance'"));
  EXPECT_EQ(ScriptFailure("", 2, "unknown verb 'dance'"),
            vel::Status::BadInput("unknown verb 'dance'"));
  EXPECT_EQ(ScriptFailure("s.review", 0, "is a folder, not a script"),
            vel::Status::Failed("s.review: is a folder, not a script"));
  EXPECT_EQ(ScriptFailure("", 0, "nothere.step: cannot be read"),
            vel::Status::Failed("nothere.step: cannot be read"));
}

}  // namespace
}  // namespace coreview
