// What the shell offers for the word being typed, from the words before it.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "Completion.h"
#include "support/FrameFixture.h"

namespace coreview {
namespace {

struct CompletionCase {
  const char* name;
  std::string before;  // the line before the word
  std::string word;
  std::vector<std::string> offered;
};
void PrintTo(const CompletionCase& iCase, std::ostream* oOut) {
  *oOut << iCase.name;
}

class CompletionTest : public ::testing::TestWithParam<CompletionCase> {
 protected:
  CompletionTest() {
    vel::testing::Define(documents,
                         {"Plate", "Part", {"Body/Hole.1", "Body/Hole.2", "Body/Pad", "Sketch"}});
    vel::testing::Define(documents, {"Gearbox", "Product", {"Housing"}});
    ParticipantState leader;
    leader.name = "leader";
    leader.windows = {{"Plate", "Plate", 1, false}, {"Left", "Gearbox", 2, false}};
    leader.currentWindow = "Plate";
    ParticipantState observer;
    observer.name = "observer1";
    participants = {leader, observer};
  }

  vel::DocumentLibrary documents;
  std::vector<ParticipantState> participants;
};

TEST_P(CompletionTest, OffersWhatMayStandThere) {
  Completer completer;
  EXPECT_EQ(completer.Candidates(GetParam().before, GetParam().word, participants, documents),
            GetParam().offered);
}

INSTANTIATE_TEST_SUITE_P(
    Words, CompletionTest,
    ::testing::Values(
        CompletionCase{"firstWord", "", "s", {"set", "start", "sync"}},
        CompletionCase{"participants", "  ", "o", {"observer1"}},
        CompletionCase{"aParticipantsVerbs",
                       "leader ",
                       "select",
                       {"select", "select-add", "select-clear", "select-remove"}},
        CompletionCase{"documents", "observer1 open ", "", {"Gearbox", "Plate"}},
        CompletionCase{"afterTheDocument", "leader open Plate ", "", {"as", "private"}},
        CompletionCase{"afterPrivate", "leader open Plate private ", "", {"as"}},
        CompletionCase{"windowsOfThatParticipant", "leader activate ", "", {"Left", "Plate"}},
        CompletionCase{"noWindowYet", "observer1 close ", "", {}},
        CompletionCase{"theCurrentDocument", "leader select ", "", {"Plate/"}},
        CompletionCase{"childrenGoingDeeper",
                       "leader edit ",
                       "Plate/",
                       {"Plate/Body", "Plate/Body/", "Plate/Sketch"}},
        CompletionCase{"grandchildren",
                       "leader select-add Plate/Sketch ",
                       "Plate/Body/H",
                       {"Plate/Body/Hole.1", "Plate/Body/Hole.2"}},
        CompletionCase{"noSuchParent", "leader select ", "Plate/Nothing/", {}},
        CompletionCase{"noPathWithoutAWindow", "observer1 select ", "", {}},
        CompletionCase{"expectWho", "expect ", "", {"inStep", "leader", "observer1"}},
        CompletionCase{
            "expectFields",
            "expect leader ",
            "windows.",
            {"windows.count", "windows.document", "windows.id", "windows.name", "windows.private"}},
        CompletionCase{"expectInStep", "expect inStep ", "", {"false", "true"}},
        CompletionCase{"expectAFlag", "expect leader windows.private ", "", {"false", "true"}},
        CompletionCase{"expectNoFlag", "expect leader windows.name ", "", {}},
        CompletionCase{"list", "list ", "", {"documents", "entities"}},
        CompletionCase{"listEntities", "list entities ", "G", {"Gearbox"}},
        CompletionCase{"freeNames", "leader workbench ", "", {}},
        CompletionCase{"unknownParticipant", "bob ", "", {}}),
    [](const auto& iInfo) { return std::string(iInfo.param.name); });

TEST(FileNameCompletionTest, OnlyTheFileOfLoadIsAFileName) {
  EXPECT_TRUE(Completer::NamesAFile("load "));
  EXPECT_TRUE(Completer::NamesAFile("  load   "));
  EXPECT_FALSE(Completer::NamesAFile("load gearbox.step "));
  EXPECT_FALSE(Completer::NamesAFile("leader open "));
  EXPECT_FALSE(Completer::NamesAFile(""));
}

}  // namespace
}  // namespace coreview
