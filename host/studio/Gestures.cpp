#include "Gestures.h"

namespace studio::gestures {

using coreview::Command;
using coreview::Verb;

Command Act(const std::string& iParticipant, Verb iVerb,
            const std::vector<std::string>& iArguments) {
  Command command;
  command.verb = iVerb;
  command.participant = iParticipant;
  command.args = iArguments;
  command.text = iParticipant + " " + coreview::VerbName(iVerb);
  for (const std::string& argument : iArguments)
    command.text.append(" ").append(coreview::FormatText(argument));
  return command;
}

Command Open(const std::string& iParticipant, const std::string& iDocument, bool iPrivate) {
  Command command = Act(iParticipant, Verb::Open, {iDocument});
  command.isPrivate = iPrivate;
  if (iPrivate) command.text += " private";
  return command;
}

Command View(const std::string& iParticipant, const std::string& iWindow,
             const vel::Camera& iCamera) {
  const std::string camera = vel::EncodeCamera(iCamera);
  Command command = Act(iParticipant, Verb::View, {iWindow, camera});
  command.text = iParticipant + " view " + coreview::FormatText(iWindow) + " " + camera;
  return command;
}

Command OfReview(Verb iVerb) {
  Command command;
  command.verb = iVerb;
  command.text = coreview::VerbName(iVerb);
  return command;
}

Command SelectionChange(const std::string& iParticipant, const std::vector<std::string>& iAdded,
                        const std::vector<std::string>& iRemoved, bool iNothingLeft,
                        const std::function<std::vector<std::string>()>& iNow) {
  if (iNothingLeft) return Act(iParticipant, Verb::SelectClear, {});
  if (iRemoved.empty()) return Act(iParticipant, Verb::SelectAdd, iAdded);
  if (iAdded.empty()) return Act(iParticipant, Verb::SelectRemove, iRemoved);
  return Act(iParticipant, Verb::Select, iNow());
}

}  // namespace studio::gestures
