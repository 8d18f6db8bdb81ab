// Whole files read and written, for the tests that run coreview.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace coreview::testing {

inline std::string Read(const std::filesystem::path& iFile) {
  std::ifstream in(iFile, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void Write(const std::filesystem::path& iFile, std::string_view iText) {
  std::ofstream out(iFile, std::ios::binary);
  out << iText;
}

}  // namespace coreview::testing
