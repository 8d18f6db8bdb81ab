#include "Presence.h"

#include <sstream>

#include "Table.h"

namespace studio {

std::vector<std::string> InStepLines(const coreview::ReviewState& iState) {
  std::ostringstream verdict;
  coreview::PrintInStep(verdict, iState);
  std::vector<std::string> lines;
  std::istringstream in(verdict.str());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace studio
