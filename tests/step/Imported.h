// A sample that a test needs read: a failure to read it fails the test.
#pragma once

#include <filesystem>
#include <memory>

#include "support/FrameFixture.h"
#include "vel/step/Import.h"

namespace vel::step::testing {

inline std::shared_ptr<const Model> Imported(const std::filesystem::path& iFile,
                                             const ImportOptions& iOptions = {}) {
  return vel::testing::Must(Import(iFile, iOptions));
}

}  // namespace vel::step::testing
