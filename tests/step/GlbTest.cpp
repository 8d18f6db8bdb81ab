// The model a leader makes of a STEP document for browsers: one node per
// entity with its path, in the model's order; each part's shape meshed once
// whatever its instances; colours kept; the file's digest inside; and its
// seal, which only the session's key opens.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "Imported.h"
#include "StepSamples.h"
#include "vel/service/ModelSeal.h"
#include "vel/step/Glb.h"
#include "vel/step/Import.h"

namespace {

using Json = nlohmann::json;
using vel::step::testing::kSamples;

std::uint32_t Word(const std::string& iBytes, std::size_t iAt) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i)
    value = (value << 8) | static_cast<unsigned char>(iBytes[iAt + static_cast<std::size_t>(i)]);
  return value;
}

// The JSON chunk of a GLB, its header and chunks checked.
Json GltfOf(const std::string& iGlb) {
  EXPECT_EQ(iGlb.substr(0, 4), "glTF");
  EXPECT_EQ(Word(iGlb, 4), 2u);
  EXPECT_EQ(Word(iGlb, 8), iGlb.size());
  const std::uint32_t length = Word(iGlb, 12);
  EXPECT_EQ(Word(iGlb, 16), 0x4E4F534Au);
  EXPECT_EQ(length % 4, 0u);
  Json gltf = Json::parse(iGlb.substr(20, length));
  if (gltf.contains("buffers")) {
    EXPECT_EQ(Word(iGlb, 20 + length + 4), 0x004E4942u);
    EXPECT_EQ(Word(iGlb, 20 + length), gltf["buffers"][0]["byteLength"].get<std::uint32_t>());
  }
  return gltf;
}

TEST(GlbTest, EveryEntityIsANodeWithItsPathAndTheFilesDigest) {
  const auto model = vel::step::testing::Imported(kSamples / "gearbox.step");
  const Json gltf = GltfOf(vel::step::ModelGlb(*model));
  EXPECT_EQ(gltf["asset"]["extras"]["sha256"], model->Sha256());
  ASSERT_EQ(gltf["nodes"].size(), model->Entities().size());
  for (std::size_t i = 0; i < model->Entities().size(); ++i) {
    const vel::step::ModelEntity& entity = model->Entities()[i];
    const Json& node = gltf["nodes"][i];
    EXPECT_EQ(node["extras"]["path"], entity.path);
    EXPECT_EQ(node.contains("mesh"), entity.kind == vel::step::EntityKind::Part) << entity.path;
    EXPECT_EQ(node.value("children", std::vector<std::size_t>{}), entity.children);
  }
  EXPECT_EQ(gltf["scenes"][0]["nodes"].get<std::vector<std::size_t>>(), model->Roots());
  // The sample's parts have colours of their own.
  EXPECT_GT(gltf["materials"].size(), 1u);
}

TEST(GlbTest, ARepeatedPartIsMeshedOnce) {
  const auto model = vel::step::testing::Imported(kSamples / "bolted-plate.step");
  const Json gltf = GltfOf(vel::step::ModelGlb(*model));
  std::set<int> positions;
  std::size_t placed = 0;
  for (const Json& node : gltf["nodes"]) {
    if (!node.contains("mesh")) continue;
    ++placed;
    positions.insert(
        gltf["meshes"][node["mesh"].get<std::size_t>()]["primitives"][0]["attributes"]["POSITION"]
            .get<int>());
  }
  // Eight parts of three products: a plate, five bolts (one of another
  // colour, which only its material tells) and two washers.
  EXPECT_EQ(placed, 8u);
  EXPECT_EQ(positions.size(), 3u);
  EXPECT_EQ(gltf["meshes"].size(), 4u);
}

TEST(GlbTest, ASealedModelOpensWithItsSessionsKeyOnly) {
  const vel::SessionSecret secret = vel::testing::Must(vel::SessionSecret::Generate());
  const std::string model = "glTF and the rest of a model";
  const std::string sealed = vel::testing::Must(vel::SealModel(secret, "s1", model));
  EXPECT_EQ(sealed.find(model), std::string::npos);
  EXPECT_EQ(vel::OpenModel(secret, "s1", sealed).Value(), model);
  EXPECT_FALSE(vel::OpenModel(secret, "s2", sealed));
  EXPECT_FALSE(vel::OpenModel(vel::testing::Must(vel::SessionSecret::Generate()), "s1", sealed));
  std::string damaged = sealed;
  damaged[20] = static_cast<char>(damaged[20] ^ 1);
  EXPECT_FALSE(vel::OpenModel(secret, "s1", damaged));
}

}  // namespace
