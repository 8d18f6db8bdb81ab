// STEP files (AP203, AP214, AP242) read into a Model: names, colours and
// assembly structure through the XCAF document, external references read
// from beside the file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "vel/step/Model.h"

namespace vel::step {

// Larger files are refused before they are read: reading takes many times
// their size in memory.
inline constexpr std::uintmax_t kDefaultMaxFileBytes = std::uintmax_t{1} << 30;

struct ImportOptions {
  // The document's name (a valid entity name); "" takes DocumentNameOf(file).
  std::string document;
  std::uintmax_t maxFileBytes = kDefaultMaxFileBytes;
  // Told now and then how much of the import is done, from 0 to 1, on the
  // thread that imports.
  std::function<void(double iDone)> progress;
};

// A file that cannot be read, and why: what() is "FILE: reason".
class ImportError : public std::runtime_error {
 public:
  ImportError(const std::string& iFile, const std::string& iReason, bool iOutOfMemory = false)
      : std::runtime_error(iFile + ": " + iReason),
        file(iFile),
        reason(iReason),
        outOfMemory(iOutOfMemory) {}
  // Memory ran out while it was read: the file may well be sound.
  static ImportError OutOfMemory(const std::string& iFile) {
    return {iFile, "needs more memory than there is to read it", true};
  }
  std::string file;
  std::string reason;
  bool outOfMemory;
};

// The document name a file gets by default: its name without the extension,
// made a valid entity name.
std::string DocumentNameOf(const std::filesystem::path& iFile);

// The file's bytes, as Import reads them (a regular file, within the limit,
// read to its end). Throws ImportError, naming the file as given.
std::string ReadFileBytes(const std::filesystem::path& iFile,
                          std::uintmax_t iMaxBytes = kDefaultMaxFileBytes);

// Throws ImportError, naming the file as given. Thread-safe: imports run one
// at a time (OpenCASCADE's settings and messages are process-wide).
std::shared_ptr<const Model> Import(const std::filesystem::path& iFile,
                                    const ImportOptions& iOptions = {});
// The same for bytes already read; iFile names them and is where external
// references are looked for.
std::shared_ptr<const Model> ImportBytes(std::string_view iBytes,
                                         const std::filesystem::path& iFile,
                                         const ImportOptions& iOptions = {});

}  // namespace vel::step
