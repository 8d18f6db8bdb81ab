// A line of progress: shown once the work has lasted, written over as its
// percentage changes, wiped at the end; nothing where it is not allowed.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>

#include "Progress.h"

namespace {

using coreview::ProgressLine;
using namespace std::chrono_literals;

class ProgressTest : public ::testing::Test {
 protected:
  ~ProgressTest() override { ProgressLine::Allow(false, ""); }
  std::ostringstream shown;
};

TEST_F(ProgressTest, IsWrittenOverAndWipedAtTheEnd) {
  ProgressLine::Allow(true, "coreview");
  {
    ProgressLine line("reading rack.step", shown, 0ms);
    line.Update(0.5);
    line.Update(0.504);  // the same percentage: nothing new
    line.Update(1);
  }
  const std::string first = "coreview: reading rack.step: 50%";
  const std::string last = "coreview: reading rack.step: 100%";
  EXPECT_EQ(shown.str(), "\r" + first + "\r" + last + "\r" + std::string(last.size(), ' ') + "\r");
}

TEST_F(ProgressTest, AShorterLineCoversTheLongerOne) {
  ProgressLine::Allow(true, "coreview");
  {
    ProgressLine line("reading", shown, 0ms);
    line.Update(1);
    line.Update(0);
  }
  EXPECT_EQ(shown.str(),
            "\rcoreview: reading: 100%\rcoreview: reading: 0%  \rcoreview: reading: 0%\r" +
                std::string(23, ' ') + "\r");
}

TEST_F(ProgressTest, ShowsNothingWhereNotAllowedNorForShortWork) {
  {
    ProgressLine line("reading rack.step", shown, 0ms);
    line.Update(0.5);
  }
  ProgressLine::Allow(true, "coreview");
  {
    ProgressLine line("reading gearbox.step", shown, 1h);
    line.Update(0.5);
  }
  EXPECT_EQ(shown.str(), "");
}

}  // namespace
