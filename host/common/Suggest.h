// "Did you mean": the known name closest to a mistyped one.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace coreview {

// The candidate that differs from iWord in case only; else the one nearest
// to it by edits (a letter added, dropped, changed, or two neighbours
// swapped), when it is near enough to be a slip of the keyboard, the first
// of equally near ones; else the one candidate that iWord shortens ("docs"
// of "documents": its first letter, then its letters in order).
std::optional<std::string> ClosestMatch(std::string_view iWord,
                                        const std::vector<std::string>& iCandidates);

// " (did you mean 'NAME'?)" for the closest match, "" for none.
std::string DidYouMean(std::string_view iWord, const std::vector<std::string>& iCandidates);

}  // namespace coreview
