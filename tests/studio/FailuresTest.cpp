// What a person must act on is told in the window: a document that cannot
// be read, at the start of the embedded mode.
#include <gmock/gmock.h>

#include <QTest>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

#include "EmbeddedStart.h"
#include "NoticeBanner.h"
#include "StudioFixture.h"

namespace studio::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

class EmbeddedStartTest : public StudioTest {
 protected:
  // Starts as the program does; whether every file was read.
  bool Start(const std::vector<std::string>& iFiles) {
    std::optional<bool> allRead;
    StartEmbedded(*review, *studio, iFiles, errors, [&](bool iAllRead) { allRead = iAllRead; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return allRead.has_value(); }));
    Settle();
    return allRead.value_or(false);
  }
};

TEST_F(EmbeddedStartTest, WithoutDocumentsTheLeaderOpensTheSample) {
  EXPECT_TRUE(Start({}));
  EXPECT_TRUE(review->Active());
  EXPECT_EQ(CurrentWindow("observer2"), "Bracket");
  EXPECT_FALSE(Window("observer2").Error().isVisible());
}

struct UnreadCase {
  const char* name;
  const char* content;  // null: no such file
};

void PrintTo(const UnreadCase& iCase, std::ostream* oOut) {
  *oOut << iCase.name;
}

class Unread : public EmbeddedStartTest, public ::testing::WithParamInterface<UnreadCase> {};

// Told in every window with the file and why; the person goes on without it.
TEST_P(Unread, ADocumentThatCannotBeReadIsToldInEveryWindow) {
  const std::string file = ::testing::TempDir() + "/studio_" + GetParam().name + ".step";
  std::remove(file.c_str());
  if (GetParam().content) std::ofstream(file) << GetParam().content;
  EXPECT_FALSE(Start({file}));
  for (const char* participant : {"leader", "observer1", "observer2"}) {
    const NoticeBanner& banner = Window(participant).Error();
    EXPECT_TRUE(banner.isVisible()) << participant;
    EXPECT_EQ(banner.Title(), "Document not read") << participant;
    EXPECT_THAT(banner.Message().toStdString(), StartsWith(file + ": ")) << participant;
  }
  EXPECT_THAT(errors.str(), HasSubstr(file + ": "));
  EXPECT_TRUE(review->Active());
  std::remove(file.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Studio, Unread,
    ::testing::Values(UnreadCase{"empty", ""}, UnreadCase{"not_step", "solid cube\n"},
                      UnreadCase{"truncated", "ISO-10303-21;\nHEADER;\nFILE_NAME("},
                      UnreadCase{"missing", nullptr}),
    [](const auto& iInfo) { return std::string(iInfo.param.name); });

}  // namespace
}  // namespace studio::testing
