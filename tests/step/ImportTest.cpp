// STEP files read into models and documents: the generated samples read back
// with their names, repeated instances, depth, placements and colours, in
// every schema; external references beside the file, missing, or pointing
// out of its folder; the same entities from every copy of a file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Imported.h"
#include "StepSamples.h"
#include "vel/frame/Document.h"
#include "vel/step/Import.h"

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using vel::step::EntityKind;
using vel::step::Import;
using vel::step::Model;
using vel::step::ModelEntity;
using vel::step::testing::Imported;
using vel::step::testing::kSamples;
using vel::step::testing::ReadBytes;
using vel::step::testing::Replaced;
using vel::step::testing::SampleFolder;
using vel::step::testing::WriteBytes;

std::shared_ptr<const Model> ImportAs(const fs::path& iFile, const std::string& iDocument) {
  vel::step::ImportOptions options;
  options.document = iDocument;
  return Imported(iFile, options);
}

// Keeps the order of Entities(), so comparing two results checks the order as well as the names.
std::vector<std::string> Paths(const Model& iModel) {
  std::vector<std::string> paths;
  for (const ModelEntity& entity : iModel.Entities()) paths.push_back(entity.path);
  return paths;
}

// Throws instead of returning null, so a wrong path ends the test with that path in the message.
// The reference points into the model, which the caller must keep alive while using it.
const ModelEntity& At(const Model& iModel, const std::string& iPath) {
  const ModelEntity* entity = iModel.Find(iPath);
  if (!entity) throw std::runtime_error("no entity " + iPath);
  return *entity;
}

// Takes only the translation of the shape's location; a wrong rotation would not show here. The
// location includes the placements of the assemblies above, as the gearbox test relies on.
gp_XYZ Placement(const ModelEntity& iEntity) {
  return iEntity.shape.Location().Transformation().TranslationPart();
}

void ExpectPlacedAt(const ModelEntity& iEntity, double iX, double iY, double iZ) {
  const gp_XYZ at = Placement(iEntity);
  EXPECT_NEAR(at.X(), iX, 1e-6) << iEntity.path;
  EXPECT_NEAR(at.Y(), iY, 1e-6) << iEntity.path;
  EXPECT_NEAR(at.Z(), iZ, 1e-6) << iEntity.path;
}

// The ASSERT leaves only this helper, not the calling test, but it guards the reads of the
// optional colour below. The tolerance of 0.01 is far wider than the one for positions.
void ExpectColour(const ModelEntity& iEntity, double iRed, double iGreen, double iBlue) {
  ASSERT_TRUE(iEntity.colour) << iEntity.path;
  EXPECT_NEAR(iEntity.colour->Red(), iRed, 0.01) << iEntity.path;
  EXPECT_NEAR(iEntity.colour->Green(), iGreen, 0.01) << iEntity.path;
  EXPECT_NEAR(iEntity.colour->Blue(), iBlue, 0.01) << iEntity.path;
}

// Every path the model gives resolves in the document its definition makes,
// and nothing more is in that document.
void ExpectDocumentMatches(const Model& iModel) {
  // The count is one more than the model's entities because the document itself is counted. With
  // every path resolving to an entity of that same identifier, an equal count leaves no room for
  // extras.
  vel::Document document(iModel.Definition());
  EXPECT_EQ(document.Name(), iModel.DocumentName());
  EXPECT_EQ(document.Kind(), "Product");
  EXPECT_EQ(document.EntityCount(), iModel.Entities().size() + 1);
  for (const ModelEntity& entity : iModel.Entities()) {
    const vel::Entity* resolved = document.Resolve(entity.path);
    ASSERT_NE(resolved, nullptr) << entity.path;
    EXPECT_EQ(resolved->Identifier(), entity.path);
    // Comparing the number of children catches an entity that resolves but has lost or gained some
    // below it.
    EXPECT_EQ(resolved->Children().size(), entity.children.size()) << entity.path;
  }
}

TEST(ImportTest, RepeatedInstancesAreEntitiesOfTheirOwnNamedByTheRule) {
  const auto model = Imported(kSamples / "bolted-plate.step");
  EXPECT_EQ(model->DocumentName(), "bolted-plate");
  // Three named "Bolt", one unnamed (its product's name), one to mend; two unnamed washers.
  EXPECT_THAT(
      Paths(*model),
      ElementsAre("bolted-plate/Bolted_plate", "bolted-plate/Bolted_plate/Base",
                  "bolted-plate/Bolted_plate/Bolt", "bolted-plate/Bolted_plate/Bolt#2",
                  "bolted-plate/Bolted_plate/Bolt#3", "bolted-plate/Bolted_plate/Bolt#4",
                  "bolted-plate/Bolted_plate/Bolt_M6_long", "bolted-plate/Bolted_plate/Washer",
                  "bolted-plate/Bolted_plate/Washer#2"));
  const ModelEntity& root = At(*model, "bolted-plate/Bolted_plate");
  EXPECT_EQ(root.kind, EntityKind::Assembly);
  EXPECT_EQ(root.product, "Bolted plate");
  EXPECT_EQ(root.parent, vel::step::kNoParent);
  EXPECT_EQ(root.children.size(), 8u);
  EXPECT_EQ(model->PartCount(), 8u);
  for (const char* bolt : {"Bolt", "Bolt#2", "Bolt#3", "Bolt#4", "Bolt_M6_long"}) {
    const ModelEntity& entity = At(*model, std::string("bolted-plate/Bolted_plate/") + bolt);
    EXPECT_EQ(entity.kind, EntityKind::Part) << bolt;
    EXPECT_EQ(entity.product, "Bolt") << bolt;
    EXPECT_TRUE(entity.children.empty()) << bolt;
    EXPECT_FALSE(entity.shape.IsNull()) << bolt;
  }
  EXPECT_EQ(At(*model, "bolted-plate/Bolted_plate/Base").product, "Base plate");
  ExpectDocumentMatches(*model);
}

TEST(ImportTest, EachInstanceIsInItsPlaceWithItsColour) {
  const auto model = Imported(kSamples / "bolted-plate.step");
  const std::string plate = "bolted-plate/Bolted_plate/";
  ExpectPlacedAt(At(*model, plate + "Bolt"), 15, 15, 8);
  ExpectPlacedAt(At(*model, plate + "Bolt#3"), 75, 15, 8);
  ExpectPlacedAt(At(*model, plate + "Bolt#4"), 105, 15, 8);
  ExpectPlacedAt(At(*model, plate + "Washer#2"), 105, 45, 8);
  ExpectColour(At(*model, plate + "Bolt#2"), 0.80, 0.10, 0.10);
  // The instance's own colour before its product's.
  ExpectColour(At(*model, plate + "Bolt_M6_long"), 0.15, 0.35, 0.75);
  ExpectColour(At(*model, plate + "Base"), 0.62, 0.64, 0.68);
  EXPECT_FALSE(At(*model, "bolted-plate/Bolted_plate").colour);
}

TEST(ImportTest, ThreeLevelsOfAssembliesWithPlacementsComposed) {
  const auto model = Imported(kSamples / "gearbox.step");
  EXPECT_EQ(model->Entities().size(), 15u);
  EXPECT_EQ(model->PartCount(), 10u);
  const std::string output = "gearbox/Gearbox/Output_stage/";
  const ModelEntity& line = At(*model, output + "Shaft_line");
  EXPECT_EQ(line.kind, EntityKind::Assembly);
  EXPECT_EQ(line.product, "Shaft line");
  EXPECT_EQ(At(*model, "gearbox/Gearbox/Input_stage").product, "Stage");
  EXPECT_EQ(At(*model, "gearbox/Gearbox/Output_stage").product, "Stage");
  // The second stage is moved by 70 along x; its gear by 35 more along z in the shaft line.
  ExpectPlacedAt(At(*model, output + "Shaft_line/Gear"), 70, 0, 35);
  ExpectPlacedAt(At(*model, "gearbox/Gearbox/Input_stage/Shaft_line/Gear"), 0, 0, 35);
  ExpectPlacedAt(At(*model, output + "Shaft_line/Bearing.2"), 70, 0, 69);
  // A name with a blank and a character beyond ASCII.
  const ModelEntity& casing = At(*model, output +
                                             "Carter_\xc3\xb8"
                                             "60");
  EXPECT_EQ(casing.product, "Casing");
  ExpectPlacedAt(casing, 40, -30, -5);
  const ModelEntity& bearing = At(*model, output + "Shaft_line/Bearing.2");
  EXPECT_EQ(&model->Entities()[bearing.parent], &line);
  ExpectDocumentMatches(*model);
}

// The same assembly in every schema gives the same entities.
class SchemaTest : public ::testing::TestWithParam<const char*> {};

// Names, products and kinds are compared with the reference file, but not placements or colours.
// The paths are asserted first, since At would throw on one that the reference lacks.
TEST_P(SchemaTest, GivesTheEntitiesOfTheAutomotiveDesignFile) {
  const auto reference = ImportAs(kSamples / "bolted-plate.step", "Plate");
  const auto model = ImportAs(kSamples / GetParam(), "Plate");
  ASSERT_EQ(Paths(*model), Paths(*reference));
  for (const ModelEntity& entity : model->Entities()) {
    const ModelEntity& same = At(*reference, entity.path);
    EXPECT_EQ(entity.product, same.product) << entity.path;
    EXPECT_EQ(entity.kind, same.kind) << entity.path;
    EXPECT_FALSE(entity.shape.IsNull()) << entity.path;
  }
}

// The parameter is a file name in the samples folder. No name generator is given because a dot or
// hyphen is not allowed in a test name, so GoogleTest numbers the cases.
INSTANTIATE_TEST_SUITE_P(Schemas, SchemaTest,
                         ::testing::Values("bolted-plate-ap203.step", "bolted-plate-ap242.step"));

// A long import tells how far it is, the read and then the transfer.
TEST(ImportTest, TenThousandPartInstances) {
  std::vector<double> told;
  vel::step::ImportOptions options;
  options.progress = [&told](double iDone) { told.push_back(iDone); };
  const auto model = Imported(kSamples / "rack.step", options);
  ASSERT_GT(told.size(), 10u);
  EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
  EXPECT_GT(told.front(), 0.0);
  EXPECT_DOUBLE_EQ(told.back(), 1.0);
  EXPECT_EQ(model->PartCount(), 10000u);
  EXPECT_EQ(model->Entities().size(), 10101u);
  const ModelEntity& tray = At(*model, "rack/Rack/Tray.100");
  ASSERT_EQ(tray.children.size(), 100u);
  EXPECT_EQ(model->Entities()[tray.children.back()].path, "rack/Rack/Tray.100/Cell.100");
  ExpectPlacedAt(At(*model, "rack/Rack/Tray.100/Cell.100"), 90, 90, 600);
  ExpectDocumentMatches(*model);
}

// Cancelled while the bytes are read, or during the transfer: the import
// stops there and says so, and the next one reads the file whole.
class CancelledImportTest : public ::testing::TestWithParam<double> {};

TEST_P(CancelledImportTest, StopsAndSaysItWasCancelled) {
  double reached = 0;
  vel::step::ImportOptions options;
  options.progress = [&reached](double iDone) { reached = iDone; };
  options.cancelled = [&reached] { return reached >= GetParam(); };
  const fs::path file = kSamples / "rack.step";
  const vel::Expected<std::shared_ptr<const Model>> imported = Import(file, options);
  ASSERT_FALSE(imported);
  EXPECT_EQ(imported.GetStatus().GetKind(), vel::Status::Kind::BadInput);
  EXPECT_EQ(imported.GetStatus().Why(), file.string() + ": " + vel::step::kCancelled);
  EXPECT_LT(reached, 1.0);
  EXPECT_EQ(Imported(file)->PartCount(), 10000u);
}

// A tenth of the read's share, and most of the transfer's.
INSTANTIATE_TEST_SUITE_P(Stages, CancelledImportTest, ::testing::Values(0.05, 0.9));

// A sanitizer's allocator does not honour a limit of memory.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
constexpr bool kSanitized = __has_feature(address_sanitizer);
#else
constexpr bool kSanitized = false;
#endif

// How an import ends in a child process that may take iMore bytes of
// address space beyond what it has: 0 read, 3 out of memory, 2 another
// refusal, else the signal that stopped it, negated.
int ImportUnderALimit(const fs::path& iFile, std::size_t iMore) {
  const pid_t child = fork();
  if (child == 0) {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    statm >> pages;
    const rlimit limit{pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) + iMore,
                       RLIM_INFINITY};
    setrlimit(RLIMIT_AS, &limit);
    const vel::Status imported = Import(iFile).GetStatus();
    _exit(imported ? 0 : imported.GetKind() == vel::Status::Kind::Failed ? 3 : 2);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// Memory that runs out is told as such, never as a damaged file (with room
// enough, the same file reads whole: TenThousandPartInstances).
TEST(ImportTest, MemoryThatRunsOutIsNotADamagedFile) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer's allocator does not honour a memory limit";
  int outOfMemory = 0;
  for (std::size_t mebibytes : {8, 16, 24, 32}) {
    const int ended = ImportUnderALimit(kSamples / "rack.step", mebibytes << 20);
    EXPECT_NE(ended, 2) << mebibytes << " MiB more";
    if (ended == 3) ++outOfMemory;
  }
  EXPECT_GT(outOfMemory, 0);
}

TEST(ImportTest, KeepsTheDigestOfTheFile) {
  const fs::path file = kSamples / "gearbox.step";
  const auto model = Imported(file);
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(
      popen(("sha256sum '" + file.string() + "'").c_str(), "r"), pclose);
  ASSERT_TRUE(pipe);
  char digest[65] = {};
  ASSERT_EQ(std::fread(digest, 1, 64, pipe.get()), 64u);
  EXPECT_EQ(model->Sha256(), digest);
  EXPECT_NE(Imported(kSamples / "bolted-plate.step")->Sha256(), model->Sha256());
  EXPECT_EQ(model->File(), fs::absolute(file).lexically_normal());
}

class CopiesTest : public SampleFolder {};

// Two participants, each with a copy of its own somewhere else: the same
// entities, paths and digest, whatever was read before.
TEST_F(CopiesTest, EveryCopyOfAFileGivesTheSameEntities) {
  const fs::path first = Copy("gearbox.step", "leader/models/gearbox.step");
  const fs::path second = Copy("gearbox.step", "observer/gearbox.step");
  const auto one = Imported(first);
  Imported(kSamples / "bolted-plate.step");
  const auto other = Imported(second);
  EXPECT_EQ(one->Sha256(), other->Sha256());
  const vel::DocumentDefinition a = one->Definition();
  const vel::DocumentDefinition b = other->Definition();
  EXPECT_EQ(a.name, b.name);
  EXPECT_EQ(a.kind, b.kind);
  EXPECT_EQ(a.entities, b.entities);
  for (const ModelEntity& entity : one->Entities()) {
    const ModelEntity& same = At(*other, entity.path);
    EXPECT_EQ(entity.product, same.product);
    EXPECT_EQ(entity.kind, same.kind);
    EXPECT_TRUE(Placement(entity).IsEqual(Placement(same), 1e-9)) << entity.path;
  }
}

// Each test works in its own sample folder, so files can be left out or rewritten without touching
// the samples.
class ExternalReferenceTest : public SampleFolder {
 protected:
  // clamp.step with its reference to Pin.stp named iName instead.
  fs::path ClampReferring(const std::string& iName, const std::string& iAs = "clamp.step") {
    fs::path file = folder / iAs;
    // The quotes are part of the text replaced, so only the complete STEP string 'Pin.stp'
    // matches. The reference to the jaw stays, and callers must put Jaw.stp beside the file
    // themselves.
    WriteBytes(file,
               Replaced(ReadBytes(kSamples / "clamp/clamp.step"), "'Pin.stp'", "'" + iName + "'"));
    return file;
  }
};

TEST_F(ExternalReferenceTest, PartsBesideTheFileAreRead) {
  const auto model = Imported(kSamples / "clamp/clamp.step");
  EXPECT_TRUE(model->MissingReferences().empty());
  EXPECT_EQ(model->PartCount(), 4u);
  for (const ModelEntity& entity : model->Entities()) {
    EXPECT_TRUE(entity.missingFile.empty()) << entity.path;
    EXPECT_FALSE(entity.shape.IsNull()) << entity.path;
  }
  ExpectPlacedAt(At(*model, "clamp/Clamp/Pin#2"), 30, 0, 10);
}

TEST_F(ExternalReferenceTest, AMissingFileIsNamedWithThePartsItLeavesEmpty) {
  const fs::path file = Copy("clamp/clamp.step", "clamp.step");
  Copy("clamp/Jaw.stp", "Jaw.stp");
  const auto model = Imported(file);
  ASSERT_EQ(model->MissingReferences().size(), 1u);
  EXPECT_EQ(model->MissingReferences()[0].file, "Pin.stp");
  EXPECT_EQ(model->MissingReferences()[0].reason, "not found beside clamp.step");
  for (const char* pin : {"clamp/Clamp/Pin", "clamp/Clamp/Pin#2"}) {
    EXPECT_EQ(At(*model, pin).missingFile, "Pin.stp");
    EXPECT_TRUE(At(*model, pin).shape.IsNull());
  }
  EXPECT_TRUE(At(*model, "clamp/Clamp/Fixed_jaw").missingFile.empty());
  EXPECT_FALSE(At(*model, "clamp/Clamp/Fixed_jaw").shape.IsNull());
  // The tree is whole all the same: every participant has the same entities.
  EXPECT_EQ(Paths(*model), Paths(*Imported(kSamples / "clamp/clamp.step")));
}

TEST_F(ExternalReferenceTest, AReferencedFileThatIsNotStepIsNamed) {
  const fs::path file = Copy("clamp/clamp.step", "clamp.step");
  Copy("clamp/Jaw.stp", "Jaw.stp");
  WriteBytes(folder / "Pin.stp", "not a STEP file\n");
  const auto model = Imported(file);
  ASSERT_EQ(model->MissingReferences().size(), 1u);
  EXPECT_EQ(model->MissingReferences()[0].reason, "cannot be read as STEP");
  EXPECT_EQ(At(*model, "clamp/Clamp/Pin").missingFile, "Pin.stp");
}

TEST_F(ExternalReferenceTest, AFolderBelowTheFileIsBesideIt) {
  Copy("clamp/Jaw.stp", "Jaw.stp");
  Copy("clamp/Pin.stp", "parts/Pin.stp");
  const auto model = Imported(ClampReferring("parts/Pin.stp"));
  EXPECT_TRUE(model->MissingReferences().empty());
  EXPECT_FALSE(At(*model, "clamp/Clamp/Pin").shape.IsNull());
}

// A link is what it leads to: a file of the folder is read through it.
TEST_F(ExternalReferenceTest, ALinkToAFileOfTheFolderIsFollowed) {
  Copy("clamp/Jaw.stp", "Jaw.stp");
  Copy("clamp/Pin.stp", "parts/Pin.stp");
  fs::create_symlink("parts/Pin.stp", folder / "Pin.stp");
  const auto model = Imported(ClampReferring("Pin.stp"));
  EXPECT_TRUE(model->MissingReferences().empty());
  EXPECT_FALSE(At(*model, "clamp/Clamp/Pin").shape.IsNull());
}

// References that OpenCASCADE would follow out of the folder, into a cycle
// (where it crashes) or into something that is not a file are refused.
struct RefusedCase {
  const char* name;
  std::string reference;  // what clamp.step names instead of Pin.stp
  // The whole message is compared, not a part of it. FOLDER stands for the test's folder, whose
  // path is not known when the table is built; it is filled in when the case runs.
  std::string reason;
};
void PrintTo(const RefusedCase& iCase, std::ostream* oOut) {
  *oOut << iCase.name;
}

class RefusedReferenceTest : public ExternalReferenceTest,
                             public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedReferenceTest, RefusesTheFileSayingWhy) {
  Copy("clamp/Jaw.stp", "Jaw.stp");
  Copy("clamp/Pin.stp", "Pin.stp");
  fs::create_directories(folder / "sub");
  // Links out of the folder, to a file and to a folder, and one back to clamp.step.
  fs::create_symlink(kSamples / "clamp/Pin.stp", folder / "out.stp");
  fs::create_directory_symlink(kSamples / "clamp", folder / "outside");
  fs::create_symlink("clamp.step", folder / "loop.stp");
  // other.step refers back to clamp.step.
  ClampReferring("clamp.step", "other.step");
  std::string reference = Replaced(GetParam().reference, "FOLDER", folder.string());
  const fs::path file = ClampReferring(reference);
  const auto refused = Import(file);
  ASSERT_FALSE(refused) << "read " << reference;
  EXPECT_EQ(refused.GetStatus(),
            vel::Status::BadInput(file.string() + ": " +
                                  Replaced(GetParam().reason, "FOLDER", folder.string())));
}

INSTANTIATE_TEST_SUITE_P(
    References, RefusedReferenceTest,
    ::testing::Values(
        RefusedCase{"parentFolder", "../Pin.stp",
                    "external reference '../Pin.stp' leaves the file's folder: only files beside "
                    "it are read"},
        RefusedCase{"absolute", "FOLDER/Pin.stp",
                    "external reference 'FOLDER/Pin.stp' leaves the file's folder: only files "
                    "beside it are read"},
        RefusedCase{"itself", "clamp.step",
                    "external references form a cycle: clamp.step -> clamp.step"},
        RefusedCase{"aCycleOfTwo", "other.step",
                    "external references form a cycle: clamp.step -> other.step -> clamp.step"},
        RefusedCase{"aFolder", "sub", "external reference 'sub' is not a regular file"},
        RefusedCase{"aLinkOut", "out.stp",
                    "external reference 'out.stp' leads out of the file's folder through a link: "
                    "only files beside it are read"},
        RefusedCase{"throughALinkedFolder", "outside/Pin.stp",
                    "external reference 'outside/Pin.stp' leads out of the file's folder through "
                    "a link: only files beside it are read"},
        RefusedCase{"aLinkToItself", "loop.stp",
                    "external references form a cycle: clamp.step -> loop.stp"}),
    [](const auto& iInfo) { return std::string(iInfo.param.name); });

}  // namespace
