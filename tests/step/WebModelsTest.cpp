// The models a leader stores for browsers: sealed for its session, carrying
// the STEP file's digest; taken back by the session's leader started again
// after a crash rather than made again; removed once the session is over.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "DocumentFiles.h"
#include "StepSamples.h"
#include "WebModels.h"
#include "support/FrameFixture.h"
#include "vel/service/ModelSeal.h"
#include "vel/step/Digest.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using vel::step::testing::ReadBytes;
using vel::step::testing::SampleFolder;
using vel::step::testing::WriteBytes;
using vel::testing::Must;

class WebModelsTest : public SampleFolder {
 protected:
  WebModelsTest() : models(folder / "models") {
    gearbox = Must(coreview::ReadDocumentFile(Copy("gearbox.step"))).definition;
  }

  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    if (fs::exists(models))
      for (const auto& entry : fs::directory_iterator(models))
        names.push_back(entry.path().filename().string());
    return names;
  }

  fs::path models;
  vel::SessionSecret secret = Must(vel::SessionSecret::Generate());
  vel::DocumentDefinition gearbox;
};

TEST_F(WebModelsTest, AModelOpensUnderItsSessionOnlyAndGoesWithTheSession) {
  {
    coreview::WebModels stored(models, secret, "s");
    const Json record = Must(stored.Store(gearbox));
    ASSERT_EQ(Files(), std::vector<std::string>{record["file"].get<std::string>()});
    const std::string sealed = ReadBytes(models / record["file"].get<std::string>());
    const vel::Expected<std::string> glb = vel::OpenModel(secret, "s", sealed);
    ASSERT_TRUE(glb) << glb.GetStatus().Why();
    EXPECT_EQ(Must(vel::step::Sha256Hex(*glb)), record["sha256"]);
    // The STEP file's digest inside, which the page checks against the shared document's.
    EXPECT_NE(glb->find("\"sha256\":\"" + gearbox.digest + "\""), std::string::npos);
    EXPECT_FALSE(vel::OpenModel(secret, "t", sealed));
    EXPECT_FALSE(vel::OpenModel(Must(vel::SessionSecret::Generate()), "s", sealed));
    // The same file under another name is the same model.
    vel::DocumentDefinition again = gearbox;
    again.name = "gearbox2";
    EXPECT_EQ(Must(stored.Store(again)), record);
    EXPECT_EQ(Files().size(), 1u);
  }
  EXPECT_EQ(Files(), std::vector<std::string>{});
}

TEST_F(WebModelsTest, TheSessionsLeaderStartedAgainTakesBackWhatItStoredAndNothingElse) {
  // What a leader that crashed leaves behind.
  std::string left;
  Json first;
  {
    coreview::WebModels stored(models, secret, "s");
    first = Must(stored.Store(gearbox));
    left = ReadBytes(models / first["file"].get<std::string>());
  }
  const fs::path file = models / first["file"].get<std::string>();
  WriteBytes(file, left);

  {
    // Taken back as it is: a seal made again would differ (its nonce is new).
    coreview::WebModels again(models, secret, "s");
    EXPECT_EQ(Must(again.Store(gearbox)), first);
    EXPECT_EQ(ReadBytes(file), left);
    // Another session's leader makes its own, and leaves this one alone.
    const vel::SessionSecret otherSecret = Must(vel::SessionSecret::Generate());
    coreview::WebModels other(models, otherSecret, "s");
    const Json theirs = Must(other.Store(gearbox));
    EXPECT_NE(theirs["file"], first["file"]);
    EXPECT_TRUE(
        vel::OpenModel(otherSecret, "s", ReadBytes(models / theirs["file"].get<std::string>())));
    EXPECT_EQ(ReadBytes(file), left);
  }
  EXPECT_EQ(Files(), std::vector<std::string>{});

  // A damaged one, or one of another file under its name, is made again.
  for (const std::string& damaged : {left.substr(0, left.size() - 1), left + "x"}) {
    WriteBytes(file, damaged);
    coreview::WebModels again(models, secret, "s");
    const Json record = Must(again.Store(gearbox));
    EXPECT_EQ(record["file"], first["file"]);
    EXPECT_EQ(record["sha256"], first["sha256"]);
    EXPECT_TRUE(vel::OpenModel(secret, "s", ReadBytes(file)));
  }
  // One of another STEP file under its name is not taken for its model.
  const vel::DocumentDefinition plate =
      Must(coreview::ReadDocumentFile(Copy("bolted-plate.step"))).definition;
  Json plateRecord;
  {
    coreview::WebModels stored(models, secret, "s");
    plateRecord = Must(stored.Store(plate));
  }
  const fs::path plateFile = models / plateRecord["file"].get<std::string>();
  WriteBytes(plateFile, left);
  {
    coreview::WebModels again(models, secret, "s");
    EXPECT_EQ(Must(again.Store(plate)), plateRecord);
    const vel::Expected<std::string> glb = vel::OpenModel(secret, "s", ReadBytes(plateFile));
    ASSERT_TRUE(glb);
    EXPECT_NE(glb->find(plate.digest), std::string::npos);
  }
  EXPECT_EQ(Files(), std::vector<std::string>{});
}

}  // namespace
