// The observer's review of coreview in this process, following a leader of
// the test's own through a nats-server: what the leader hands a newcomer is
// taken whole or not at all, and a record it cannot read is told to its
// person, never thrown out of the loop that delivered it.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <sstream>
#include <string>

#include "ObserverRequests.h"
#include "ObserverReview.h"
#include "transport/SessionFixture.h"
#include "vel/VELEnvironment.h"

namespace {

using namespace std::chrono_literals;

struct BadSetup {
  const char* name;
  const char* setup;
  const char* why;
};

void PrintTo(const BadSetup& iCase, std::ostream* oStream) {
  *oStream << iCase.name;
}

class ObserverSetupTest : public vel::testing::DistributedCoReviewTest,
                          public ::testing::WithParamInterface<BadSetup> {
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

// A variable set before what is wrong in the record: it stays unset.
constexpr const char* kProbe = "COREVIEW_SETUP_PROBE";

TEST_P(ObserverSetupTest, IsToldAndNoneOfItAppliesAndTheObserverFollows) {
  AddLeader();
  leader.service->SetSetupProvider([] { return std::string(GetParam().setup); });
  coreview::ObserverOptions options;
  options.settings = Settings();
  options.name = "observer1";
  std::ostringstream timeline;
  const std::unique_ptr<coreview::ObserverReview> opened =
      vel::testing::Must(coreview::ObserverReview::Open(options, timeline));
  coreview::ObserverReview& observer = *opened;
  ASSERT_TRUE(Until(observer, [&] { return observer.Service().Welcomed(); }));
  const std::vector<vel::Notice>& notices = observer.Self().Record().notices;
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].title, "Settings not applied");
  EXPECT_EQ(notices[0].message,
            std::string("the leader's settings cannot be read: ") + GetParam().why);
  EXPECT_EQ(VELGetEnv(kProbe), nullptr);
  EXPECT_FALSE(observer.Self().workshops.contains("Probe"));
  leader.service->Start();
  leader.service->Act([&] {
    leader.participant->nextWindowCollaborated = true;
    leader.participant->Layout().OpenWindow(*leader.participant->LoadDocument("Bracket"));
  });
  EXPECT_TRUE(Until(observer, [&] { return vel::testing::Windows(observer.Self()).size() == 1; }));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ObserverSetupTest,
    ::testing::Values(
        BadSetup{"project_level_a_text",
                 R"({"variables":[{"name":"COREVIEW_SETUP_PROBE","value":"set"}],)"
                 R"("projectLevel":"1"})",
                 "'projectLevel' is not a whole number"},
        BadSetup{"project_level_beyond_an_int", R"({"projectLevel":4294967296})",
                 "'projectLevel' is not a whole number"},
        BadSetup{"project_level_beyond_any_int", R"({"projectLevel":18446744073709551615})",
                 "'projectLevel' is not a whole number"},
        BadSetup{"project_level_a_fraction", R"({"projectLevel":1.5})",
                 "'projectLevel' is not a whole number"},
        BadSetup{"workshop_not_a_name", R"({"workshops":["Probe",1]})", "a workshop is not a name"},
        BadSetup{"variables_not_a_list", R"({"variables":"COREVIEW_SETUP_PROBE"})",
                 "'variables' is not a list"},
        BadSetup{"variable_without_a_value",
                 R"({"workshops":["Probe"],"variables":[{"name":"COREVIEW_SETUP_PROBE"}]})",
                 "a variable is not a name and a text or null"},
        BadSetup{"not_an_object", "[1,2]", "it is not a JSON object"},
        BadSetup{"not_json", R"({"projectLevel":)", "it is not a JSON object"}),
    [](const auto& iInfo) { return std::string(iInfo.param.name); });

// A definition that the leader shares and this observer cannot take is told,
// and what it knows stays as it was.
TEST(ObserverDefinitionTest, OneThatCannotBeTakenIsToldNotThrown) {
  vel::DocumentLibrary library;
  vel::Participant self("observer1", library);
  coreview::ObserverRequests requests(self, library, false, nullptr, {});
  for (const char* definition :
       {R"({"name":"Plate","kind":"Part","entities":["Body","Body"]})", R"({"name":3})", "[1,"}) {
    SCOPED_TRACE(definition);
    const std::size_t before = self.Record().notices.size();
    EXPECT_NO_THROW(requests.Define(definition));
    ASSERT_EQ(self.Record().notices.size(), before + 1);
    EXPECT_EQ(self.Record().notices.back().title, "Document not defined");
  }
  EXPECT_EQ(library.Find("Plate"), nullptr);
  requests.Define(R"({"name":"Plate","kind":"Part","entities":["Body/Pad.1"]})");
  EXPECT_NE(library.Find("Plate"), nullptr);
}

}  // namespace
