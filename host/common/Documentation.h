// Where a program's manual page and the example scripts are, for its help to
// point to what is there: in the installation that the program is part of
// (PREFIX/bin beside PREFIX/share/man and PREFIX/share/doc), else in the
// source tree it was built from.
#pragma once

#include <filesystem>
#include <string>

namespace coreview {

struct Documentation {
  bool installed = false;
  std::filesystem::path manual;    // the manual page of the program
  std::filesystem::path examples;  // the folder of example scripts
};
// For "coreview" or "coreview-studio".
Documentation FindDocumentation(const std::string& iProgram);

// Where to read more, for a program's --help: "the manual page (man
// coreview, or man -l FILE) and the example scripts (FOLDER)".
std::string ReadMore(const std::string& iProgram);

}  // namespace coreview
