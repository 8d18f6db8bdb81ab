#include "Presence.h"

#include <sstream>

#include "Table.h"

namespace studio {

std::string FollowingWords(const Following& iFollowing) {
  if (!iFollowing.applies) return "";
  std::string words;
  for (const Lacked& lacked : iFollowing.lacking)
    words += (words.empty() ? "lacks a copy of " : ", ") + lacked.document;
  if (!iFollowing.own.empty())
    words +=
        (words.empty() ? "" : "; ") + std::string("looks on its own: ") + OwnWords(iFollowing.own);
  return words.empty() ? "follows" : words;
}

std::string MemberLine(const PresenceMember& iMember) {
  std::string how = iMember.standing;
  if (const std::string following = FollowingWords(iMember.following); !following.empty())
    how.append(how.empty() ? "" : ", ").append(following);
  return how.empty() ? iMember.name : iMember.name + " (" + how + ")";
}

std::vector<std::string> InStepLines(const coreview::ReviewState& iState) {
  std::ostringstream verdict;
  coreview::PrintInStep(verdict, iState);
  std::vector<std::string> lines;
  std::istringstream in(verdict.str());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace studio
