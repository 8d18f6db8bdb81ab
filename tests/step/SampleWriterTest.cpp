// The sample writer on a machine whose host name does not resolve, as in many
// containers: run in namespaces of its own (a host name of its own, no
// network), it writes the models the build wrote.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Imported.h"
#include "StepSamples.h"
#include "vel/step/Import.h"

namespace {

namespace fs = std::filesystem;
using vel::step::testing::kSamples;
using vel::step::testing::SampleFolder;

constexpr const char* kUnresolvable = "vel-samples-nowhere.invalid";

// A command in user, host-name and network namespaces of its own, under a
// host name that nothing resolves there; its raw wait status.
int InNamespaces(const std::string& iCommand) {
  return std::system(("unshare --user --map-root-user --uts --net sh -c 'hostname " +
                      std::string(kUnresolvable) + " && ! getent hosts " + kUnresolvable +
                      " >/dev/null && " + iCommand + "' 2>&1")
                         .c_str());
}

// What a model holds, its digest aside: every entity with its product, kind,
// colour and whether it has a shape.
std::vector<std::string> Described(const fs::path& iFile) {
  const auto model = vel::step::testing::Imported(iFile);
  std::vector<std::string> lines;
  for (const vel::step::ModelEntity& entity : model->Entities()) {
    std::string line = entity.path + " \"" + entity.product + "\" " +
                       (entity.kind == vel::step::EntityKind::Part ? "part" : "assembly");
    if (entity.colour) {
      char rgb[32];
      std::snprintf(rgb, sizeof rgb, " %.3f %.3f %.3f", entity.colour->Red(),
                    entity.colour->Green(), entity.colour->Blue());
      line += rgb;
    }
    if (entity.shape.IsNull()) line += " no shape";
    lines.push_back(std::move(line));
  }
  return lines;
}

using SampleWriter = SampleFolder;

TEST_F(SampleWriter, WritesTheSameModelsWhereTheHostNameDoesNotResolve) {
  if (InNamespaces("true") != 0)
    GTEST_SKIP() << "no namespaces of our own here, or " << kUnresolvable << " resolves in them";
  const fs::path written = folder / "models";
  // As the build runs it: OpenCASCADE's objects for the life of the process
  // are no leak of the writer's.
  const std::string writer = "'" VEL_STEP_SAMPLES_WRITER "' '" + written.string() + "'";
  const int status =
      InNamespaces("ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 " + writer);
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  ASSERT_EQ(WEXITSTATUS(status), 0)
      << "(over 128: killed by signal " << WEXITSTATUS(status) - 128 << ")";
  // The 10,000 instances of rack.step are read in one test only.
  ASSERT_TRUE(fs::is_regular_file(written / "rack.step"));
  for (const char* sample : {"bolted-plate.step", "bolted-plate-ap203.step",
                             "bolted-plate-ap242.step", "gearbox.step", "clamp/clamp.step"})
    EXPECT_EQ(Described(written / sample), Described(kSamples / sample)) << sample;
}

}  // namespace
