#include "PlainWords.h"

#include <algorithm>
#include <iterator>

#include "Actions.h"

namespace studio {
namespace {

// The observer's mode: it follows the leader.
constexpr std::string_view kObserverMode = "256";

struct Command {
  std::string_view header;
  std::string_view shown;  // as its menu says it
  std::string_view doing;  // what is refused, as a person says it
};
constexpr Command kCommands[] = {
    {"FileOpen", "Open", "opening documents"},
    {"FileSave", "Save", "saving"},
    {"FileClose", "Close", "closing shared windows"},
    {"EditObject", "Edit object", "editing objects"},
    {"ActivateObject", "Activate", "activating objects"},
};

const Command* Find(std::string_view iHeader) {
  const auto found =
      std::find_if(std::begin(kCommands), std::end(kCommands),
                   [&](const Command& iCommand) { return iCommand.header == iHeader; });
  return found == std::end(kCommands) ? nullptr : found;
}

struct Said {
  std::string_view note;
  std::string_view words;
};
// The co-review's notes as its timeline gives them.
constexpr Said kNotes[] = {
    {"leads the co-review", "You lead the co-review: the observers follow what you do"},
    {"follows the co-review", "You follow the leader: your windows show what the leader does"},
    {"the co-review has ended", "The co-review has ended"},
    {"forced synchronization of every messenger", "Every observer was brought in step with you"},
    {coreview::kFollowsAgain, "You follow the leader again"},
};

struct NoticeWords {
  std::string_view dialog;
  std::string_view message;  // the frame's, "" for any
  std::string_view title;
  std::string_view words;
};
constexpr NoticeWords kNotices[] = {
    {"AfrCollabLeaderFeedback", "Information : Entering private space",
     "You work in a private window",
     "The observers do not see this window: they wait on the last shared window until you go back "
     "to one."},
    {"AfrCollabLeaderFeedback", "Information : going back to public space",
     "You are back in a shared window", "The observers follow you again."},
    {"AfrCollabLeaderEntersPrivateSpace", "", "The leader works in a private window",
     "The leader works in a window that is not shared: yours stay on the last shared one until "
     "the leader comes back."},
    {"AfrCollabLeaderBackToPublicSpace", "", "The leader is back",
     "The leader is back in a shared window: the review resumes."},
};

}  // namespace

std::string CommandWords(std::string_view iHeader) {
  const Command* command = Find(iHeader);
  return std::string(command ? command->shown : iHeader);
}

std::string RefusalWords(std::string_view iHeader, std::string_view iModes) {
  const Command* command = Find(iHeader);
  const std::string doing =
      command ? std::string(command->doing) : "the command " + std::string(iHeader);
  if (iModes.find(kObserverMode) != std::string_view::npos)
    return "You are following the leader: " + doing + " is off while you follow";
  return "The co-review does not let you: " + doing + " is off";
}

std::string PlainNote(std::string_view iNote) {
  for (const Said& said : kNotes)
    if (iNote == said.note) return std::string(said.words);
  // "HEADER refused: not available in mode MODES", as coreview::Refusal says it.
  constexpr std::string_view kRefused = " refused: not available in mode ";
  if (const std::size_t at = iNote.find(kRefused); at != std::string_view::npos)
    return RefusalWords(iNote.substr(0, at), iNote.substr(at + kRefused.size()));
  constexpr std::string_view kStarted = " started";
  if (iNote.size() > kStarted.size() && iNote.ends_with(kStarted)) {
    const std::string_view header = iNote.substr(0, iNote.size() - kStarted.size());
    if (Find(header)) return CommandWords(header) + " started";
  }
  return std::string(iNote);
}

PlainNotice PlainNoticeOf(const vel::Notice& iNotice) {
  for (const NoticeWords& words : kNotices)
    if (iNotice.dialog == words.dialog &&
        (words.message.empty() || iNotice.message == words.message))
      return {std::string(words.title), std::string(words.words)};
  return {iNotice.title, iNotice.message};
}

std::string FrameText(const vel::Notice& iNotice) {
  return iNotice.dialog + ": " + iNotice.title + ": " + iNotice.message;
}

}  // namespace studio
