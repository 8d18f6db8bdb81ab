// The readable account of a review: each command, then what each participant's
// frame did because of it, with the notices drawn as boxed messages.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "Review.h"
#include "Script.h"
#include "State.h"

namespace coreview {

class Timeline {
 public:
  explicit Timeline(std::ostream& oOut) : _out(oOut) {}

  void Heading(const std::string& iText);
  // A command, before it runs; then the changes it made on every participant,
  // with what iOutcome tells of each.
  void Command(const coreview::Command& iCommand);
  void Changes(const std::vector<ParticipantState>& iBefore,
               const std::vector<ParticipantState>& iAfter, const Outcome& iOutcome);
  // A command as the timeline repeats it, "> TEXT".
  void Echo(const std::string& iText);
  // A line of its own under the last command, as given.
  void Line(const std::string& iText) { _out << iText << "\n"; }
  // At a terminal the person sees what they typed: the timeline need not repeat it.
  void SetEcho(bool iEcho) { _echo = iEcho; }

 private:
  std::ostream& _out;
  bool _first = true;
  bool _echo = true;
};

// What changed in one participant's frame, one line each; a notice is its
// box. Empty when nothing changed.
std::vector<std::string> DescribeChanges(const ParticipantState* iBefore,
                                         const ParticipantState& iAfter);

// A notice as a box of the given inner width.
std::vector<std::string> NoticeBox(const vel::Notice& iNotice, std::size_t iWidth = 56);

// The command as written, with long lists of paths and long words shortened.
std::string ShortCommand(const Command& iCommand);

}  // namespace coreview
