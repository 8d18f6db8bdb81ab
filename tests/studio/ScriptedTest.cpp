// A script played through the windows: a picture of every window after each
// step, with its text drawn in real glyphs, and a bad line told in every
// window as coreview tells it.
#include <gmock/gmock.h>

#include <QImage>
#include <QLabel>
#include <QRawFont>
#include <QTest>

#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "NoticeBanner.h"
#include "PresencePanel.h"
#include "Screenshots.h"
#include "ScriptPlayer.h"
#include "StudioFixture.h"
#include "support/FrameFixture.h"

namespace studio::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kEveryone[] = {"leader", "observer1", "observer2"};

class StudioScripted : public StudioTest {
 protected:
  StudioScripted()
      : folder(fs::path(::testing::TempDir()) /
               ("studio_" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
                std::to_string(getpid()))) {
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  ~StudioScripted() override { fs::remove_all(folder); }

  // Plays the script to its end or its first bad line; answers what went wrong.
  std::optional<std::string> Play(const std::string& iText) {
    ScriptPlayer player(*review, *studio,
                        vel::testing::Must(coreview::ParseScript("s.review", iText)), folder);
    bool finished = false;
    std::optional<std::string> error;
    QObject::connect(&player, &ScriptPlayer::Finished,
                     [&](const std::optional<std::string>& iError) {
                       finished = true;
                       error = iError;
                     });
    player.Start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return finished; }));
    Settle();
    return error;
  }

  QImage Picture(int iStep, const std::string& iParticipant) const {
    char step[8];
    std::snprintf(step, sizeof step, "%03d", iStep);
    return QImage(
        QString::fromStdString((folder / (step + ("-" + iParticipant + ".png"))).string()));
  }

  fs::path folder;
};

std::size_t Colours(const QImage& iImage) {
  std::set<QRgb> colours;
  for (int y = 0; y < iImage.height(); y += 2)
    for (int x = 0; x < iImage.width(); x += 2) colours.insert(iImage.pixel(x, y));
  return colours.size();
}

TEST_F(StudioScripted, APictureOfEveryWindowAfterEachStepWithItsTextDrawn) {
  ASSERT_EQ(Play("start\nexpect inStep true\nleader open Bracket\n"), std::nullopt);
  for (const char* participant : kEveryone) {
    for (int step : {1, 2}) {
      const QImage picture = Picture(step, participant);
      ASSERT_FALSE(picture.isNull()) << participant << " step " << step;
      EXPECT_GT(Colours(picture), 20u) << participant << " step " << step << " is blank";
    }
    EXPECT_TRUE(Picture(3, participant).isNull()) << "expect takes no picture";

    // The picture holds the label as its font draws it, and the font has
    // every glyph of it: no box stands in for a missing one.
    ParticipantWindow& window = Window(participant);
    QLabel& role = *window.Presence().Field("role");
    ASSERT_EQ(role.text().toStdString(),
              participant == std::string("leader") ? "leader" : "observer");
    const QImage drawn = role.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect where(role.mapTo(&window, QPoint(0, 0)), role.size());
    EXPECT_EQ(Picture(2, participant).convertToFormat(QImage::Format_RGB32).copy(where), drawn)
        << participant;
    EXPECT_GT(Colours(drawn), 2u) << participant << ": no text in the label";
    const QRawFont font = QRawFont::fromFont(role.font());
    ASSERT_TRUE(font.isValid()) << "no font";
    for (const QChar character : role.text())
      EXPECT_TRUE(font.supportsCharacter(character))
          << "no glyph for U+" << std::hex << static_cast<unsigned>(character.unicode());
  }
}

TEST_F(StudioScripted, ABadLineStopsThePlayAndIsToldInEveryWindow) {
  const std::optional<std::string> error =
      Play("start\nleader activate Nowhere\nleader open Bracket\n");
  ASSERT_EQ(error, "s.review:2: unknown window 'Nowhere' on leader");
  for (const char* participant : kEveryone) {
    NoticeBanner& banner = Window(participant).Error();
    EXPECT_TRUE(banner.isVisible()) << participant;
    EXPECT_EQ(banner.Message().toStdString(), *error) << participant;
    EXPECT_EQ(Status(participant).toStdString(), *error) << participant;
    EXPECT_TRUE(State(participant).windows.empty()) << "nothing after the bad line";
    EXPECT_FALSE(Picture(2, participant).isNull()) << "the failing step is pictured";
    EXPECT_TRUE(Picture(3, participant).isNull());
  }
}

// A name from elsewhere names one file in the folder, never a path.
TEST(StudioPictures, NamesStayInTheFolder) {
  EXPECT_EQ(PictureName(7, "observer12"), "007-observer12.png");
  EXPECT_EQ(PictureName(123, "leader"), "123-leader.png");
  EXPECT_EQ(PictureName(1, "../../etc/x"), "001-______etc_x.png");
  EXPECT_EQ(PictureName(1, "a b\\c"), "001-a_b_c.png");
  EXPECT_EQ(PictureName(1, ""), "001-joining.png");
}

}  // namespace
}  // namespace studio::testing
