// What the session service carries besides the module's messages: the
// leader's cameras, their text form and their throttle, and the digests
// that tell whether an observer's copy of a file document is the leader's.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/FrameFixture.h"
#include "vel/frame/Camera.h"
#include "vel/frame/Participant.h"
#include "vel/service/DocumentDigest.h"
#include "vel/service/RunLoop.h"
#include "vel/service/ViewThrottle.h"

namespace {

using namespace std::chrono_literals;

TEST(CameraTest, ItsTextFormGivesBackTheSameCameraToTheLastBit) {
  vel::Camera camera;
  camera.eye = {0.1, -1e-300, 12345.678901234567};
  camera.target = {1.0 / 3, 2, -7.25};
  camera.up = {0, 0, 1};
  camera.projection = vel::Projection::Perspective;
  camera.scale = 45.000000000000007;
  const auto decoded = vel::DecodeCamera(vel::EncodeCamera(camera));
  ASSERT_TRUE(decoded) << decoded.GetStatus().Why();
  EXPECT_EQ(*decoded, camera);
}

struct BadCamera {
  const char* name;
  const char* text;
  const char* why;
};

class BadCameraTest : public ::testing::TestWithParam<BadCamera> {};

TEST_P(BadCameraTest, IsRefusedWithItsReason) {
  const auto decoded = vel::DecodeCamera(GetParam().text);
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.GetStatus().Why(), GetParam().why);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadCameraTest,
    ::testing::Values(
        BadCamera{"too_few", "1 2 3 0 0 0 0 0 1 orthographic",
                  "a camera is EX EY EZ TX TY TZ UX UY UZ orthographic|perspective SCALE"},
        BadCamera{"not_a_number", "1 2 x 0 0 0 0 0 1 orthographic 5",
                  "not a number in a camera: 'x'"},
        BadCamera{"partly_a_number", "1 2 3e 0 0 0 0 0 1 orthographic 5",
                  "not a number in a camera: '3e'"},
        BadCamera{"infinite", "1 2 inf 0 0 0 0 0 1 orthographic 5",
                  "a camera's coordinates are finite numbers"},
        BadCamera{"not_a_projection", "1 2 3 0 0 0 0 0 1 fisheye 5",
                  "a camera's projection is orthographic or perspective, not 'fisheye'"},
        BadCamera{"no_scale", "1 2 3 0 0 0 0 0 1 orthographic 0", "a camera's scale is positive"},
        BadCamera{"wide_open", "1 2 3 0 0 0 0 0 1 perspective 180",
                  "a perspective camera's field of view is below 180 degrees"},
        BadCamera{"eye_on_target", "1 1 1 1 1 1 0 0 1 orthographic 5",
                  "a camera's eye is not on its target"},
        BadCamera{"up_along_sight", "0 0 5 0 0 0 0 0 2 orthographic 5",
                  "a camera's up is a direction across its line of sight"},
        BadCamera{"no_up", "0 0 5 0 0 0 0 0 0 orthographic 5",
                  "a camera's up is a direction across its line of sight"}),
    [](const auto& iInfo) { return std::string(iInfo.param.name); });

vel::Camera Numbered(int iNumber) {
  vel::Camera camera;
  camera.eye = {0, 0, static_cast<double>(iNumber)};
  return camera;
}

struct Sent {
  std::string window;
  double z;
};

class ViewThrottleTest : public ::testing::Test {
 protected:
  // Runs the loop until nothing is held, or a second has passed.
  void Drain(vel::ViewThrottle& ioThrottle) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (ioThrottle.Holding() && std::chrono::steady_clock::now() < until)
      loop.RunOne(std::chrono::milliseconds(50));
  }

  vel::RunLoop loop;
  std::vector<Sent> sent;
  vel::ViewThrottle::Send record = [this](const std::string& iWindow, const vel::Camera& iCamera) {
    sent.push_back({iWindow, iCamera.eye[2]});
  };
};

TEST_F(ViewThrottleTest, ABurstGoesAsItsFirstAndItsLastCameraOfEachWindow) {
  vel::ViewThrottle throttle(&loop, record, std::chrono::milliseconds(200));
  for (int i = 1; i <= 100; ++i) throttle.Offer(i % 2 ? "A" : "B", Numbered(i));
  // The first at once, the others held: one sending per interval.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].window, "A");
  EXPECT_EQ(sent[0].z, 1);
  Drain(throttle);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[1].window, "A");
  EXPECT_EQ(sent[1].z, 99);
  EXPECT_EQ(sent[2].window, "B");
  EXPECT_EQ(sent[2].z, 100);
}

TEST_F(ViewThrottleTest, WhatIsHeldGoesFirstWhenAskedAndCamerasFarApartGoAtOnce) {
  vel::ViewThrottle throttle(&loop, record, std::chrono::milliseconds(20));
  throttle.Offer("A", Numbered(1));
  throttle.Offer("A", Numbered(2));
  ASSERT_EQ(sent.size(), 1u);
  // Before something else the leader sends: at once.
  throttle.Flush();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].z, 2);
  EXPECT_FALSE(throttle.Holding());
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  throttle.Offer("A", Numbered(3));
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[2].z, 3);
}

TEST_F(ViewThrottleTest, WithoutARunLoopWhatIsHeldWaitsForTheFlush) {
  vel::ViewThrottle throttle(nullptr, record, std::chrono::hours(1));
  throttle.Offer("A", Numbered(1));
  throttle.Offer("A", Numbered(2));
  throttle.Offer("A", Numbered(3));
  EXPECT_EQ(sent.size(), 1u);
  throttle.Flush();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].z, 3);
}

// The steady clock counts from the machine's boot: the first camera goes at
// once however little time that clock has counted.
TEST_F(ViewThrottleTest, TheFirstCameraGoesAtOnceWhateverTheClockSays) {
  for (const std::chrono::milliseconds uptime : {0ms, 1ms, 32ms, 3'540'000ms}) {
    sent.clear();
    const vel::ViewThrottle::Clock::time_point at = vel::ViewThrottle::Clock::time_point() + uptime;
    vel::ViewThrottle throttle(nullptr, record, std::chrono::hours(1), [at] { return at; });
    throttle.Offer("A", Numbered(1));
    EXPECT_EQ(sent.size(), 1u) << uptime.count() << " ms";
  }
}

TEST_F(ViewThrottleTest, OneSendingPerIntervalOnTheClockItIsGiven) {
  vel::ViewThrottle::Clock::time_point now = vel::ViewThrottle::Clock::time_point() + 5ms;
  vel::ViewThrottle throttle(nullptr, record, 100ms, [&now] { return now; });
  throttle.Offer("A", Numbered(1));
  now += 99ms;
  throttle.Offer("A", Numbered(2));
  ASSERT_EQ(sent.size(), 1u);
  // Sent when flushed, which starts the next interval.
  throttle.Flush();
  ASSERT_EQ(sent.size(), 2u);
  now += 99ms;
  throttle.Offer("B", Numbered(3));
  EXPECT_EQ(sent.size(), 2u);
  throttle.Flush();
  now += 100ms;
  throttle.Offer("A", Numbered(4));
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[3].z, 4);
  EXPECT_FALSE(throttle.Holding());
}

struct DigestCase {
  const char* name;
  const char* document;
  const char* leaders;  // digest
  const char* why;      // "" when the document may be opened
};

class SharedDocumentTest : public ::testing::TestWithParam<DigestCase> {};

TEST_P(SharedDocumentTest, AnObserverOpensOnlyTheLeadersOwnContent) {
  vel::DocumentLibrary library;
  vel::testing::Define(library, {"Bracket", "Part", {"Body/Pad"}});
  vel::testing::Define(
      library, {"gearbox", "Product", {"Gearbox"}, std::string(64, 'a'), "/here/gearbox.step"});
  vel::Participant observer("observer1", library);
  EXPECT_EQ(vel::rules::SharedDocumentProblem(observer, GetParam().document, GetParam().leaders),
            GetParam().why);
}

const std::string kA(64, 'a');
const std::string kB(64, 'b');

INSTANTIATE_TEST_SUITE_P(
    Cases, SharedDocumentTest,
    ::testing::Values(
        DigestCase{"same_file", "gearbox", kA.c_str(), ""},
        DigestCase{"same_script_document", "Bracket", "", ""},
        DigestCase{"other_content", "gearbox", kB.c_str(),
                   "document 'gearbox' differs from the leader's: this copy's SHA-256 is "
                   "aaaaaaaaaaaaaaaa..., the leader's bbbbbbbbbbbbbbbb..."},
        DigestCase{"missing_file", "plate", kB.c_str(),
                   "document 'plate' is missing here (the leader's is read from a file, SHA-256 "
                   "bbbbbbbbbbbbbbbb...; open a copy of that file with --document FILE)"},
        DigestCase{"file_here_script_there", "gearbox", "",
                   "document 'gearbox' here is read from a file, the leader's is not"},
        DigestCase{"script_here_file_there", "Bracket", kA.c_str(),
                   "document 'Bracket' here is not read from a file, the leader's is"},
        DigestCase{"unknown", "plate", "", "document 'plate' is unknown here"}),
    [](const auto& iInfo) { return std::string(iInfo.param.name); });

}  // namespace
