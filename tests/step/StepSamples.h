// The sample models that the build writes, a folder of each test's own for
// variants of them, and coreview run in that folder.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace vel::step::testing {

inline const std::filesystem::path kSamples = VEL_STEP_SAMPLES;

inline std::string ReadBytes(const std::filesystem::path& iFile) {
  std::ifstream in(iFile, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

inline void WriteBytes(const std::filesystem::path& iFile, const std::string& iBytes) {
  std::filesystem::create_directories(iFile.parent_path());
  std::ofstream(iFile, std::ios::binary) << iBytes;
}

// Every occurrence of iFrom replaced.
inline std::string Replaced(std::string iText, const std::string& iFrom, const std::string& iTo) {
  for (auto at = iText.find(iFrom); at != std::string::npos;
       at = iText.find(iFrom, at + iTo.size()))
    iText.replace(at, iFrom.size(), iTo);
  return iText;
}

struct CoreviewRun {
  int status = -1;  // -1 when the program did not exit by itself
  std::string out;
  std::string err;
};

class SampleFolder : public ::testing::Test {
 protected:
  SampleFolder() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("step_") + test->test_suite_name() + "_" + test->name() + "_" +
                       std::to_string(getpid());
    for (char& c : name)
      if (c == '/') c = '_';
    folder = std::filesystem::path(::testing::TempDir()) / name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
  }
  ~SampleFolder() override { std::filesystem::remove_all(folder); }

  // A sample (its path below the samples) copied into the folder, as iAs if given.
  std::filesystem::path Copy(const std::string& iSample, const std::string& iAs = "") {
    std::filesystem::path to = folder / (iAs.empty() ? iSample : iAs);
    std::filesystem::create_directories(to.parent_path());
    std::filesystem::copy_file(kSamples / iSample, to,
                               std::filesystem::copy_options::overwrite_existing);
    return to;
  }

  // A shell command in the folder, with a standard input.
  CoreviewRun Shell(const std::string& iCommand, const std::string& iInput = "") {
    WriteBytes(folder / "in.txt", iInput);
    const int raw = std::system(
        ("cd '" + folder.string() + "' && (" + iCommand + ") <in.txt >out.txt 2>err.txt").c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadBytes(folder / "out.txt"),
            ReadBytes(folder / "err.txt")};
  }

#ifdef COREVIEW
  // coreview with the arguments (shell words).
  CoreviewRun Coreview(const std::string& iArguments, const std::string& iInput = "") {
    return Shell("'" COREVIEW "' " + iArguments, iInput);
  }
#endif

  std::filesystem::path folder;
};

}  // namespace vel::step::testing
