// coreview-studio's command line: its usage, its refusals, and a display that
// is not there.
#include <gmock/gmock.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/Files.h"
#include "host/Manual.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

struct LineCase {
  const char* name;
  const char* environment;  // shell assignments and unsets before the program
  const char* arguments;
  int status;
  const char* says;  // in standard output and error together
};

void PrintTo(const LineCase& iCase, std::ostream* oOut) {
  *oOut << iCase.name;
}

// No display of any kind, the platform chosen by nobody.
constexpr const char* kNoDisplay = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM";

class StudioCommandLine : public ::testing::TestWithParam<LineCase> {
 protected:
  StudioCommandLine()
      : folder(fs::path(::testing::TempDir()) /
               (std::string("studio_line_") + GetParam().name + "_" + std::to_string(getpid()))) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    coreview::testing::Write(folder / "s.review", "start\nleader open Bracket\n");
    coreview::testing::Write(folder / "file", "");
  }
  ~StudioCommandLine() override { fs::remove_all(folder); }

  fs::path folder;
};

TEST_P(StudioCommandLine, SaysWhatItDoes) {
  const std::string command = "cd '" + folder.string() + "' && " + GetParam().environment + " '" +
                              COREVIEW_STUDIO "' " + GetParam().arguments + " >out 2>&1";
  const int raw = std::system(command.c_str());
  EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, GetParam().status);
  const std::string out = coreview::testing::Read(folder / "out");
  EXPECT_THAT(out, HasSubstr(GetParam().says));
  EXPECT_THAT(out, ::testing::Not(HasSubstr("s3cret")));
}

TEST(StudioManual, NamesEveryOption) {
  coreview::testing::ExpectManualNamesEveryOption(COREVIEW_STUDIO, STUDIO_MANUAL,
                                                  {"", "run", "lead", "observe"});
}

INSTANTIATE_TEST_SUITE_P(
    Studio, StudioCommandLine,
    ::testing::Values(
        LineCase{"version", "", "--version", 0, "coreview-studio " VERSION "\n"},
        LineCase{"help_points_to_the_manual", "", "--help", 0, "man -l " STUDIO_MANUAL},
        LineCase{"help", "", "--help", 0, "run                         Play a script"},
        LineCase{"run_help", "", "run --help", 0, "--screenshots DIR"},
        LineCase{"unknown_option", "", "--colour", 2, "Run 'coreview-studio --help'"},
        LineCase{"secret_on_the_command_line", "", "lead --password s3cret", 2,
                 "--password takes no secret on the command line"},
        LineCase{"mistyped_secret_option", "", "run s.review --pasword s3cret", 2,
                 "coreview-studio: unknown option '--pasword'\n"},
        LineCase{"too_many_observers", "", "--observers 65", 2, "--observers"},
        LineCase{"script_missing", "", "run", 2, "SCRIPT is required"},
        LineCase{"script_unreadable", "", "run nowhere.review", 2, "nowhere.review"},
        LineCase{"both_on_standard_output", "", "run s.review --json - --trace -", 2,
                 "cannot both use standard output"},
        LineCase{"pictures_nowhere", "", "run s.review --screenshots file/pictures", 2,
                 "coreview-studio: file/pictures: cannot be made as a folder (Not a directory)"},
        LineCase{"embedded_without_display", kNoDisplay, "", 2,
                 "coreview-studio run SCRIPT --screenshots DIR"},
        LineCase{"script_without_display", kNoDisplay, "run s.review", 0,
                 "observers in step: yes"}),
    [](const auto& iInfo) { return std::string(iInfo.param.name); });

}  // namespace
