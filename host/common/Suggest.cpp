#include "Suggest.h"

#include <algorithm>
#include <cstddef>

namespace coreview {
namespace {

// Edits allowed for a word of that length: one for short words, about one
// in four letters for longer ones.
std::size_t Tolerance(std::size_t iLength) {
  return std::max<std::size_t>(1, (iLength + 2) / 4);
}

// The optimal string alignment distance, or iLimit + 1 once it must exceed
// iLimit. Three rows of the usual table.
std::size_t Distance(std::string_view iA, std::string_view iB, std::size_t iLimit) {
  const std::size_t gap = iA.size() > iB.size() ? iA.size() - iB.size() : iB.size() - iA.size();
  if (gap > iLimit) return iLimit + 1;
  std::vector<std::size_t> before(iB.size() + 1);
  std::vector<std::size_t> previous(iB.size() + 1);
  std::vector<std::size_t> current(iB.size() + 1);
  for (std::size_t j = 0; j <= iB.size(); ++j) previous[j] = j;
  for (std::size_t i = 1; i <= iA.size(); ++i) {
    current[0] = i;
    std::size_t best = current[0];
    for (std::size_t j = 1; j <= iB.size(); ++j) {
      const std::size_t change = iA[i - 1] == iB[j - 1] ? 0 : 1;
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + change});
      if (i > 1 && j > 1 && iA[i - 1] == iB[j - 2] && iA[i - 2] == iB[j - 1])
        current[j] = std::min(current[j], before[j - 2] + 1);
      best = std::min(best, current[j]);
    }
    if (best > iLimit) return iLimit + 1;
    std::swap(before, previous);
    std::swap(previous, current);
  }
  return previous[iB.size()];
}

char Lower(char iChar) {
  return iChar >= 'A' && iChar <= 'Z' ? static_cast<char>(iChar - 'A' + 'a') : iChar;
}

bool SameButForCase(std::string_view iA, std::string_view iB) {
  if (iA.size() != iB.size()) return false;
  for (std::size_t i = 0; i < iA.size(); ++i)
    if (Lower(iA[i]) != Lower(iB[i])) return false;
  return true;
}

// "docs" of "documents": the same first letter, then the word's letters in
// the candidate's order.
bool Abbreviates(std::string_view iWord, std::string_view iCandidate) {
  if (iWord.size() < 3 || iWord.size() >= iCandidate.size() ||
      Lower(iWord[0]) != Lower(iCandidate[0]))
    return false;
  std::size_t at = 1;
  for (std::size_t i = 1; i < iWord.size(); ++i, ++at) {
    while (at < iCandidate.size() && Lower(iCandidate[at]) != Lower(iWord[i])) ++at;
    if (at == iCandidate.size()) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> ClosestMatch(std::string_view iWord,
                                        const std::vector<std::string>& iCandidates) {
  for (const std::string& candidate : iCandidates)
    if (candidate != iWord && SameButForCase(iWord, candidate)) return candidate;
  std::size_t limit = Tolerance(iWord.size());
  std::optional<std::string> closest;
  for (const std::string& candidate : iCandidates) {
    if (candidate == iWord) continue;
    const std::size_t distance = Distance(iWord, candidate, limit);
    if (distance > limit || (closest && distance == limit)) continue;
    closest = candidate;
    limit = distance;
  }
  if (closest) return closest;
  // Else a word shortened, when it shortens one candidate only.
  for (const std::string& candidate : iCandidates) {
    if (!Abbreviates(iWord, candidate)) continue;
    if (closest) return std::nullopt;
    closest = candidate;
  }
  return closest;
}

std::string DidYouMean(std::string_view iWord, const std::vector<std::string>& iCandidates) {
  const std::optional<std::string> closest = ClosestMatch(iWord, iCandidates);
  return closest ? " (did you mean '" + *closest + "'?)" : "";
}

}  // namespace coreview
