// A line typed at the terminal without its echo, as a secret is typed: the
// prompt on standard error, the terminal's echo off until the line is in, and
// put back also when the program is stopped meanwhile.
#pragma once

#include <optional>
#include <string>

namespace coreview {

// Nothing when standard input is not a terminal, or at the end of its input.
std::optional<std::string> ReadHiddenLine(const std::string& iPrompt);

}  // namespace coreview
