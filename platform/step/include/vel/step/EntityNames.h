// Names from a file made into entity names. The rule is stable: the same
// names in the same order give the same entity names in every participant.
//
//  - White space at either end is dropped.
//  - Each run of '/', white space, control characters and halves of a UTF-16
//    surrogate pair without the other becomes one '_'.
//  - A name longer than kMaxNameBytes is cut there, on a character boundary,
//    which leaves room for a suffix.
//  - An empty name takes the fallback (the product's name, then the kind).
//  - Among siblings, the first one keeps its name; a later one whose name is
//    taken gets "#2", "#3"... the first suffix that is free: three "Bolt"
//    become "Bolt", "Bolt#2", "Bolt#3".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace vel::step {

inline constexpr std::size_t kMaxNameBytes = 240;

// The name (UTF-16, as the file's names are read) made valid, in UTF-8; ""
// when nothing of it is left.
std::string CleanName(std::u16string_view iRaw);

// The text in UTF-8; a half of a surrogate pair without the other becomes U+FFFD.
std::string ToUtf8(std::u16string_view iText);

// Text from a file as it may be shown on a terminal: control characters as \xNN.
std::string Printable(std::string_view iText);

// The names given to the children of one entity, in their order.
class SiblingNames {
 public:
  // iName is valid and not empty; answers it, or it with the first free suffix.
  std::string Claim(std::string iName);

 private:
  std::unordered_set<std::string> _taken;
  // Per name, the suffix to try next: every one below it is taken, so that
  // ten thousand children of one name cost one try each.
  std::unordered_map<std::string, std::size_t> _nextSuffix;
};

}  // namespace vel::step
