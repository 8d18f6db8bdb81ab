// The files that a run writes (--json, --trace), checked before anything
// runs: they may not overwrite what the run reads, nor each other, and must
// be writable. Nothing is created by the checks.
#pragma once

#include <string>
#include <vector>

#include "Options.h"
#include "Script.h"
#include "vel/frame/Status.h"

namespace coreview {

// A file that a run reads, and what it is ("the script", "the STEP file"...).
struct InputFile {
  std::string what;
  std::string file;
};
// The files that the options name for reading (the script, the documents,
// the config file, the invite, the files of secrets) and the STEP files that
// iScript loads, when there is one.
std::vector<InputFile> InputFiles(const Options& iOptions, const Script* iScript);

// Bad input when the output options cannot be followed as given (both on
// standard output, one file for both, an input overwritten).
vel::Status CheckOutputConflicts(const Options& iOptions, const std::vector<InputFile>& iInputs);
// Fails "FILE: cannot be written (cause)" when an output file cannot be
// written: a folder, no such folder, no permission.
vel::Status CheckOutputFiles(const Options& iOptions);

}  // namespace coreview
