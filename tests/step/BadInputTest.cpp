// Files that are not STEP assemblies: each refused with the file's name and
// the reason, nothing printed, and the next file read as if nothing had happened.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <csignal>

#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <utility>

#include "Imported.h"
#include "StepSamples.h"
#include "vel/step/Import.h"

namespace {

namespace fs = std::filesystem;
using vel::step::Import;
using vel::step::testing::Imported;
using vel::step::testing::kSamples;
using vel::step::testing::ReadBytes;
using vel::step::testing::SampleFolder;
using vel::step::testing::WriteBytes;

constexpr const char* kNoShapes = R"(ISO-10303-21;
HEADER;
FILE_DESCRIPTION((''),'2;1');
FILE_NAME('','',(''),(''),'','','');
FILE_SCHEMA(('AUTOMOTIVE_DESIGN { 1 0 10303 214 1 1 1 1 }'));
ENDSEC;
DATA;
#1 = CARTESIAN_POINT('',(0.,0.,0.));
ENDSEC;
END-ISO-10303-21;
)";

std::string Noise() {
  std::mt19937 random(7);
  std::string bytes(4096, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

struct BadFileCase {
  const char* name;
  // Makes the file at the path given.
  std::function<void(const fs::path&)> make;
  std::string reason;  // the start of it
};
void PrintTo(const BadFileCase& iCase, std::ostream* oOut) {
  *oOut << iCase.name;
}

class BadFileTest : public SampleFolder, public ::testing::WithParamInterface<BadFileCase> {};

TEST_P(BadFileTest, IsRefusedWithItsNameAndWhy) {
  const Message_SequenceOfPrinters printers = Message::DefaultMessenger()->Printers();
  const fs::path file = folder / "input.step";
  GetParam().make(file);
  ::testing::internal::CaptureStdout();
  const auto refused = Import(file);
  EXPECT_FALSE(refused) << "read";
  EXPECT_EQ(refused.GetStatus().GetKind(), vel::Status::Kind::BadInput);
  const std::string why = refused.GetStatus().Why();
  EXPECT_EQ(why.substr(0, file.string().size() + 2 + GetParam().reason.size()),
            file.string() + ": " + GetParam().reason)
      << why;
  // OpenCASCADE's banners and reports go nowhere; its printers are as they were.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(Message::DefaultMessenger()->Printers().Length(), printers.Length());
  EXPECT_EQ(Imported(kSamples / "bolted-plate.step")->Entities().size(), 9u);
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadFileTest,
    ::testing::Values(
        BadFileCase{"empty", [](const fs::path& iFile) { WriteBytes(iFile, ""); }, "is empty"},
        BadFileCase{"truncated",
                    [](const fs::path& iFile) {
                      WriteBytes(iFile, ReadBytes(kSamples / "bolted-plate.step").substr(0, 3000));
                    },
                    "is a damaged or incomplete STEP file (Line "},
        BadFileCase{"binaryNoise", [](const fs::path& iFile) { WriteBytes(iFile, Noise()); },
                    "is not a STEP file"},
        BadFileCase{"text", [](const fs::path& iFile) { WriteBytes(iFile, "a review\n"); },
                    "is not a STEP file"},
        BadFileCase{"noShapes", [](const fs::path& iFile) { WriteBytes(iFile, kNoShapes); },
                    "holds no shapes"},
        BadFileCase{"folder", [](const fs::path& iFile) { fs::create_directory(iFile); },
                    "is a folder, not a STEP file"},
        BadFileCase{"missing", [](const fs::path&) {},
                    "cannot be read (No such file or directory)"},
        BadFileCase{"pipe", [](const fs::path& iFile) { mkfifo(iFile.c_str(), 0600); },
                    "is not a regular file"},
        // A fuzzed file whose external reference dereferences null.
        BadFileCase{"damagedReference",
                    [](const fs::path& iFile) {
                      fs::copy_file(fs::path(VEL_STEP_FUZZ_SEEDS) / "damaged-reference.step",
                                    iFile);
                    },
                    "could not be read (OpenCASCADE: SIGSEGV"},
        // Sparse: it takes no room, and its size alone refuses it.
        BadFileCase{"huge",
                    [](const fs::path& iFile) {
                      WriteBytes(iFile, "");
                      fs::resize_file(iFile, vel::step::kDefaultMaxFileBytes + 1);
                    },
                    "is 1025 MiB: files over 1024 MiB are not read"}),
    [](const auto& iInfo) { return std::string(iInfo.param.name); });

// A fuzzed file whose transfer dereferences null: read as far as it goes,
// with the process's own signal handlers back after.
TEST(DamagedFileTest, IsReadAsFarAsItGoes) {
  struct sigaction before {};
  sigaction(SIGSEGV, nullptr, &before);
  const auto model = Imported(fs::path(VEL_STEP_FUZZ_SEEDS) / "damaged-transfer.step");
  EXPECT_EQ(model->Entities().size(), 3u);
  struct sigaction after {};
  sigaction(SIGSEGV, nullptr, &after);
  EXPECT_EQ(after.sa_flags & SA_SIGINFO, before.sa_flags & SA_SIGINFO);
  EXPECT_EQ(reinterpret_cast<void*>(after.sa_sigaction),
            reinterpret_cast<void*>(before.sa_sigaction));
}

// The size that the file system tells is not what is read: a file of /proc
// says 0 and holds text.
TEST(BadSizeTest, AFileIsReadToItsEndWhateverItsSizeSays) {
  for (const auto& [limit, reason] : {std::pair<std::uintmax_t, std::string>{
                                          vel::step::kDefaultMaxFileBytes, "is not a STEP file"},
                                      {100, "files over 100 bytes are not read"}}) {
    vel::step::ImportOptions options;
    options.maxFileBytes = limit;
    const auto refused = Import("/proc/self/maps", options);
    EXPECT_FALSE(refused) << "read";
    EXPECT_THAT(refused.GetStatus().Why(), ::testing::HasSubstr(reason));
  }
}

TEST(BadBytesTest, ADocumentNameThatIsNoEntityNameIsRefused) {
  vel::step::ImportOptions options;
  options.document = "a/b";
  const fs::path file = kSamples / "gearbox.step";
  EXPECT_EQ(Import(file, options).GetStatus(),
            vel::Status::BadInput(file.string() + ": document name contains '/'"));
}

TEST(BadBytesTest, BytesOverTheLimitAreRefusedBeforeTheyAreRead) {
  vel::step::ImportOptions options;
  options.maxFileBytes = 1000;
  EXPECT_EQ(vel::step::ImportBytes(std::string(5000, 'x'), "big.step", options).GetStatus(),
            vel::Status::BadInput("big.step: is 5 KiB: files over 1000 bytes are not read"));
}

}  // namespace
