// STEP files (AP203, AP214, AP242) read into a Model: names, colours and
// assembly structure through the XCAF document, external references read
// from beside the file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "vel/frame/Status.h"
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
  // Asked as often, on the same thread: once it answers true the import
  // stops: bad input "FILE: " followed by kCancelled.
  std::function<bool()> cancelled;
};

inline constexpr const char* kCancelled = "was not read: its reading was cancelled";

// The document name a file gets by default: its name without the extension,
// made a valid entity name.
std::string DocumentNameOf(const std::filesystem::path& iFile);

// The file's bytes, as Import reads them (a regular file, within the limit,
// read to its end), or bad input "FILE: reason" naming the file as given.
Expected<std::string> ReadFileBytes(const std::filesystem::path& iFile,
                                    std::uintmax_t iMaxBytes = kDefaultMaxFileBytes);

// The model, or bad input "FILE: reason" naming the file as given (a document
// name that is not one: "FILE: document REASON"); a failure "FILE: needs more
// memory than there is to read it" when memory ran out, the file may well be
// sound. Thread-safe: imports run one at a time (OpenCASCADE's settings and
// messages are process-wide).
Expected<std::shared_ptr<const Model>> Import(const std::filesystem::path& iFile,
                                              const ImportOptions& iOptions = {});
// The same for bytes already read; iFile names them and is where external
// references are looked for.
Expected<std::shared_ptr<const Model>> ImportBytes(std::string_view iBytes,
                                                   const std::filesystem::path& iFile,
                                                   const ImportOptions& iOptions = {});

}  // namespace vel::step
