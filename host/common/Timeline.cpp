#include "Timeline.h"

#include <algorithm>

#include "vel/frame/ShortText.h"

namespace coreview {
namespace {

// Characters as a terminal shows them: UTF-8 continuation bytes take no room.
std::size_t Width(const std::string& iText) {
  return static_cast<std::size_t>(std::count_if(iText.begin(), iText.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// The first iWidth characters, whole UTF-8 sequences only.
std::string Clip(const std::string& iText, std::size_t iWidth) {
  std::size_t shown = 0;
  for (std::size_t at = 0; at < iText.size(); ++at) {
    if ((static_cast<unsigned char>(iText[at]) & 0xC0) == 0x80) continue;
    if (shown++ == iWidth) return iText.substr(0, at);
  }
  return iText;
}

std::vector<std::string> Wrap(const std::string& iText, std::size_t iWidth) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t at = 0;
  while (at < iText.size()) {
    const std::size_t start = iText.find_first_not_of(' ', at);
    if (start == std::string::npos) break;
    std::size_t end = iText.find(' ', start);
    if (end == std::string::npos) end = iText.size();
    std::string word = iText.substr(start, end - start);
    at = end;
    while (Width(word) > iWidth) {
      if (!line.empty()) lines.push_back(std::exchange(line, ""));
      const std::string head = Clip(word, iWidth);
      lines.push_back(head);
      word.erase(0, head.size());
    }
    if (!line.empty() && Width(line) + 1 + Width(word) > iWidth)
      lines.push_back(std::exchange(line, ""));
    line += (line.empty() ? "" : " ") + word;
  }
  if (!line.empty() || lines.empty()) lines.push_back(line);
  return lines;
}

std::string WindowText(const WindowState& iWindow) {
  std::string text = iWindow.name;
  if (iWindow.name != iWindow.document) text += " of " + iWindow.document;
  if (iWindow.isPrivate)
    return text + " (private" + (iWindow.id >= 0 ? ", id " + std::to_string(iWindow.id) : "") + ")";
  return text + (iWindow.id >= 0 ? " (id " + std::to_string(iWindow.id) + ")" : " (no id)");
}

std::string ModesText(const std::vector<unsigned int>& iModes) {
  if (iModes.empty()) return "no mode in force";
  std::string text = "modes in force:";
  for (unsigned int mode : iModes) text.append(" ").append(std::to_string(mode));
  return text;
}

}  // namespace

std::vector<std::string> NoticeBox(const vel::Notice& iNotice, std::size_t iWidth) {
  std::vector<std::string> box;
  const std::string title = Clip(iNotice.title, iWidth - 2);
  box.push_back("+- " + title + " " + std::string(iWidth - Width(title) - 1, '-') + "+");
  for (const std::string& line : Wrap(iNotice.message, iWidth))
    box.push_back("| " + line + std::string(iWidth - Width(line), ' ') + " |");
  box.push_back(std::string("+").append(iWidth + 2, '-').append("+"));
  return box;
}

std::vector<std::string> DescribeChanges(const ParticipantState* iBefore,
                                         const ParticipantState& iAfter) {
  static const ParticipantState kNobody;
  const ParticipantState& before = iBefore ? *iBefore : kNobody;
  std::vector<std::string> lines;
  if (!iBefore) lines.push_back("joined the co-review as " + iAfter.role);
  for (const WindowState& window : iAfter.windows) {
    const WindowState* was = before.Window(window.name);
    if (!was)
      lines.push_back("opened " + WindowText(window));
    else if (was->id != window.id)
      lines.push_back(window.id >= 0
                          ? "window " + window.name + " numbered " + std::to_string(window.id)
                          : "window " + window.name + " lost its id");
  }
  for (const WindowState& window : before.windows)
    if (!iAfter.Window(window.name)) lines.push_back("closed " + window.name);
  if (before.currentWindow != iAfter.currentWindow)
    lines.push_back(iAfter.currentWindow ? "current window " + *iAfter.currentWindow
                                         : "no current window");
  if (before.selection != iAfter.selection)
    lines.push_back(iAfter.selection.empty() ? "selection empty"
                                             : "selection " + ListSummary(iAfter.selection));
  if (before.uiActive != iAfter.uiActive)
    lines.push_back(iAfter.uiActive.empty() ? "nothing UI-active" : "UI-active " + iAfter.uiActive);
  if (before.workbench != iAfter.workbench)
    lines.push_back("workbench " + FormatText(iAfter.workbench));
  if (before.workshop != iAfter.workshop)
    lines.push_back("workshop " + FormatText(iAfter.workshop));
  if (const int started = iAfter.activateCommands - before.activateCommands; started > 0)
    lines.push_back(started == 1
                        ? "activate command started"
                        : "activate command started " + std::to_string(started) + " times");
  if (before.modesInForce != iAfter.modesInForce) lines.push_back(ModesText(iAfter.modesInForce));
  if (before.following != iAfter.following)
    lines.push_back(iAfter.following ? "follows the leader's view" : "looks on its own");
  for (const CameraState& camera : iAfter.cameras)
    if (std::find(before.cameras.begin(), before.cameras.end(), camera) == before.cameras.end())
      lines.push_back("camera of " + camera.window + ": " + camera.camera);
  for (std::size_t i = before.notices.size(); i < iAfter.notices.size(); ++i) {
    lines.push_back("notice " + iAfter.notices[i].dialog + ":");
    for (std::string& line : NoticeBox(iAfter.notices[i])) lines.push_back(std::move(line));
  }
  return lines;
}

std::string ShortCommand(const Command& iCommand) {
  constexpr std::size_t kLong = 8;
  constexpr std::size_t kShown = 3;
  const bool paths = iCommand.verb == Verb::Select || iCommand.verb == Verb::SelectAdd ||
                     iCommand.verb == Verb::SelectRemove;
  if (iCommand.verb == Verb::Document && iCommand.args.size() > kLong) {
    std::string text =
        "document " + FormatText(iCommand.args[0]) + " " + FormatText(iCommand.args[1]);
    for (std::size_t i = 2; i < 2 + kShown; ++i)
      text.append(" ").append(FormatText(iCommand.args[i]));
    return text + " ... (" + std::to_string(iCommand.args.size() - 2) + " entities)";
  }
  if (paths && iCommand.args.size() > kLong) {
    std::string text = iCommand.participant + " " + VerbName(iCommand.verb);
    for (std::size_t i = 0; i < kShown; ++i) text.append(" ").append(FormatText(iCommand.args[i]));
    return text + " ... (" + std::to_string(iCommand.args.size()) + " paths)";
  }
  return vel::ShortWords(iCommand.text);
}

void Timeline::Heading(const std::string& iText) {
  if (!_first) _out << "\n";
  _first = false;
  _out << "## " << iText << "\n";
}

void Timeline::Echo(const std::string& iText) {
  if (_echo) _out << "> " << iText << "\n";
}

void Timeline::Command(const coreview::Command& iCommand) {
  _first = false;
  Echo(ShortCommand(iCommand));
}

void Timeline::Changes(const std::vector<ParticipantState>& iBefore,
                       const std::vector<ParticipantState>& iAfter, const Outcome& iOutcome) {
  std::size_t width = 0;
  for (const ParticipantState& participant : iAfter)
    width = std::max(width, participant.name.size());
  for (const ParticipantState& participant : iAfter) {
    const ParticipantState* before = nullptr;
    for (const ParticipantState& was : iBefore)
      if (was.name == participant.name) before = &was;
    std::vector<std::string> lines = DescribeChanges(before, participant);
    if (auto notes = iOutcome.notes.find(participant.name); notes != iOutcome.notes.end())
      lines.insert(lines.begin(), notes->second.begin(), notes->second.end());
    if (lines.empty()) lines.push_back("no change");
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::string label = i == 0 ? participant.name : "";
      _out << "    " << label << std::string(width + 2 - label.size(), ' ') << lines[i] << "\n";
    }
  }
}

}  // namespace coreview
