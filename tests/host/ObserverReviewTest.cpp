// The observer's review of coreview in this process, following a leader of
// the test's own through a nats-server: what the leader hands a newcomer is
// taken, and a document it cannot define is told to its person, never thrown
// out of the loop that delivered it.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <sstream>
#include <string>

#include "ObserverRequests.h"
#include "ObserverReview.h"
#include "transport/SessionFixture.h"
#include "vel/VELEnvironment.h"
#include "vel/frame/Settings.h"

namespace {

using namespace std::chrono_literals;

class ObserverSetupTest : public vel::testing::DistributedCoReviewTest {
 protected:
  // Runs the leader's loop and the observer's until iCondition holds.
  template <class Condition>
  bool Until(coreview::ObserverReview& ioObserver, Condition&& iCondition) {
    const auto deadline = vel::testing::Clock::now() + 10s;
    while (!iCondition() && vel::testing::Clock::now() < deadline) {
      runLoop.RunOne(5ms);
      ioObserver.Loop().RunOne(5ms);
    }
    return iCondition();
  }
};

constexpr const char* kProbe = "COREVIEW_SETUP_PROBE";

// The leader's switches and workshops are the newcomer's
// before it takes part, and it follows from there.
TEST_F(ObserverSetupTest, TheNewcomerTakesTheLeadersSettingsAndFollows) {
  AddLeader();
  leader.service->SetSetupProvider([] {
    return vel::ReviewSetup{
        {{kProbe, "set"}, {"COREVIEW_SETUP_UNSET", std::nullopt}}, std::nullopt, {"Probe"}};
  });
  vel::SetEnvironmentVariable("COREVIEW_SETUP_UNSET", "here");
  coreview::ObserverOptions options;
  options.settings = Settings();
  options.name = "observer1";
  std::ostringstream timeline;
  const std::unique_ptr<coreview::ObserverReview> opened =
      vel::testing::Must(coreview::ObserverReview::Open(options, timeline));
  coreview::ObserverReview& observer = *opened;
  ASSERT_TRUE(Until(observer, [&] { return observer.Service().Welcomed(); }));
  EXPECT_TRUE(observer.Self().Record().notices.empty());
  ASSERT_NE(VELGetEnv(kProbe), nullptr);
  EXPECT_STREQ(VELGetEnv(kProbe), "set");
  EXPECT_EQ(VELGetEnv("COREVIEW_SETUP_UNSET"), nullptr);
  EXPECT_TRUE(observer.Self().workshops.contains("Probe"));
  leader.service->Start();
  leader.service->Act([&] {
    leader.participant->nextWindowCollaborated = true;
    leader.participant->Layout().OpenWindow(*leader.participant->LoadDocument("Bracket"));
  });
  EXPECT_TRUE(Until(observer, [&] { return vel::testing::Windows(observer.Self()).size() == 1; }));
  vel::ClearEnvironmentOverrides();
}

// A definition that the leader shares and this observer cannot take is told,
// and what it knows stays as it was.
TEST(ObserverDefinitionTest, OneThatCannotBeTakenIsToldNotThrown) {
  vel::DocumentLibrary library;
  vel::Participant self("observer1", library);
  coreview::ObserverRequests requests(self, library, false, nullptr, {});
  EXPECT_NO_THROW(requests.Define({{"Plate", "Part", {"Body", "Body"}}}));
  ASSERT_EQ(self.Record().notices.size(), 1u);
  EXPECT_EQ(self.Record().notices.back().title, "Document not defined");
  EXPECT_EQ(library.Find("Plate"), nullptr);
  requests.Define({{"Plate", "Part", {"Body/Pad.1"}}});
  EXPECT_NE(library.Find("Plate"), nullptr);
}

}  // namespace
