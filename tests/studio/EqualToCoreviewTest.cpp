// coreview-studio run and coreview run on the same script: the same exit
// status, timeline, JSON state and trace, byte for byte; on every shipped
// script, the demo, and scripts with bad lines.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Demo.h"
#include "host/Files.h"

namespace {

namespace fs = std::filesystem;
using coreview::testing::Read;
using coreview::testing::Write;

struct Outputs {
  int status = -1;
  std::string out;
  std::string err;
  std::string json;
  std::string trace;
};

struct ScriptCase {
  std::string name;
  std::string text;
};

void PrintTo(const ScriptCase& iCase, std::ostream* oOut) {
  *oOut << iCase.name;
}

std::vector<ScriptCase> Cases() {
  std::vector<ScriptCase> cases;
  for (const auto& entry : fs::directory_iterator(SCRIPTS))
    if (entry.path().extension() == ".review")
      cases.push_back({entry.path().stem().string(), Read(entry.path())});
  std::sort(cases.begin(), cases.end(),
            [](const ScriptCase& iA, const ScriptCase& iB) { return iA.name < iB.name; });
  cases.push_back({"demo", coreview::DemoScript()});
  cases.push_back({"failed_expect", "start\nleader open Bracket\nexpect observer1 workbench X\n"});
  cases.push_back({"unknown_window", "start\nleader open Bracket\nleader close Nowhere\n"});
  cases.push_back({"bad_line", "start\nleader open\n"});
  return cases;
}

class StudioEqualsCoreview : public ::testing::TestWithParam<ScriptCase> {
 protected:
  StudioEqualsCoreview()
      : folder(fs::path(::testing::TempDir()) /
               ("studio_equal_" + GetParam().name + "_" + std::to_string(getpid()))) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    Write(folder / "s.review", GetParam().text);
  }
  ~StudioEqualsCoreview() override { fs::remove_all(folder); }

  Outputs Run(const std::string& iProgram, const std::string& iName) {
    const std::string command = "cd '" + folder.string() + "' && '" + iProgram +
                                "' run s.review --observers 2 --json " + iName + ".json --trace " +
                                iName + ".trace >" + iName + ".out 2>" + iName + ".err";
    const int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Read(folder / (iName + ".out")),
            Read(folder / (iName + ".err")), Read(folder / (iName + ".json")),
            Read(folder / (iName + ".trace"))};
  }

  fs::path folder;
};

TEST_P(StudioEqualsCoreview, SameStatusTimelineStateAndTrace) {
  const Outputs coreview = Run(COREVIEW, "coreview");
  const Outputs studio = Run(COREVIEW_STUDIO, "studio");
  EXPECT_EQ(studio.status, coreview.status);
  EXPECT_EQ(studio.out, coreview.out);
  EXPECT_EQ(studio.err, coreview.err);
  EXPECT_EQ(studio.json, coreview.json);
  EXPECT_EQ(studio.trace, coreview.trace);
  // Something was compared: a run that wrote nothing proves nothing.
  EXPECT_FALSE(coreview.out.empty() && coreview.err.empty());
}

INSTANTIATE_TEST_SUITE_P(Studio, StudioEqualsCoreview, ::testing::ValuesIn(Cases()),
                         [](const auto& iInfo) {
                           std::string name = iInfo.param.name;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
