#include "Table.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "vel/frame/ShortText.h"
#include "vel/service/Duration.h"

namespace coreview {
namespace {

using Cell = std::vector<std::string>;

constexpr std::size_t kColumnWidth = 36;
constexpr std::size_t kListLines = 5;

std::size_t Width(const std::string& iText) {
  return static_cast<std::size_t>(std::count_if(iText.begin(), iText.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

std::string Fit(const std::string& iText) {
  if (Width(iText) <= kColumnWidth) return iText;
  std::string clipped;
  std::size_t shown = 0;
  for (char c : iText) {
    const bool starts = (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    if (starts && shown++ == kColumnWidth - 3) break;
    clipped += c;
  }
  return clipped + "...";
}

Cell Text(const std::string& iText) {
  return {iText.empty() ? "-" : iText};
}

Cell List(const std::vector<std::string>& iItems) {
  if (iItems.empty()) return {"-"};
  if (iItems.size() <= kListLines) return iItems;
  Cell cell(iItems.begin(), iItems.begin() + kListLines - 1);
  cell.push_back("... " + std::to_string(iItems.size()) + " in all");
  return cell;
}

struct Row {
  const char* label;
  std::function<Cell(const ParticipantState&)> cell;
};

const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = {
      {"role", [](const ParticipantState& iState) { return Text(iState.role); }},
      {"windows",
       [](const ParticipantState& iState) {
         std::vector<std::string> windows;
         for (const WindowState& window : iState.windows) {
           std::string text = window.name;
           if (window.name != window.document) text += " (" + window.document + ")";
           if (window.id >= 0) text += " id " + std::to_string(window.id);
           if (window.isPrivate) text += " private";
           windows.push_back(text);
         }
         return List(windows);
       }},
      {"current window",
       [](const ParticipantState& iState) { return Text(iState.currentWindow.value_or("")); }},
      {"selection", [](const ParticipantState& iState) { return List(iState.selection); }},
      {"UI-active", [](const ParticipantState& iState) { return Text(iState.uiActive); }},
      {"workbench", [](const ParticipantState& iState) { return Text(iState.workbench); }},
      {"workshop", [](const ParticipantState& iState) { return Text(iState.workshop); }},
      {"activate commands",
       [](const ParticipantState& iState) {
         return Text(std::to_string(iState.activateCommands));
       }},
      {"notices",
       [](const ParticipantState& iState) {
         std::vector<std::string> titles;
         for (const vel::Notice& notice : iState.notices) titles.push_back(notice.title);
         return List(titles);
       }},
      {"modes in force",
       [](const ParticipantState& iState) {
         std::string modes;
         for (unsigned int mode : iState.modesInForce)
           modes.append(modes.empty() ? "" : " ").append(std::to_string(mode));
         return Text(modes);
       }},
      {"messages",
       [](const ParticipantState& iState) {
         return Cell{"sent " + std::to_string(iState.sent),
                     "received " + std::to_string(iState.received)};
       }},
  };
  return rows;
}

}  // namespace

void PrintTable(std::ostream& oOut, const ReviewState& iState) {
  const std::vector<Row>& rows = Rows();
  std::size_t labelWidth = 0;
  for (const Row& row : rows) labelWidth = std::max(labelWidth, Width(row.label));
  // cells[row][participant]
  std::vector<std::vector<Cell>> cells;
  std::vector<std::size_t> widths;
  for (const ParticipantState& participant : iState.participants)
    widths.push_back(Width(participant.name));
  for (const Row& row : rows) {
    auto& line = cells.emplace_back();
    for (std::size_t p = 0; p < iState.participants.size(); ++p) {
      Cell cell = row.cell(iState.participants[p]);
      for (std::string& text : cell) {
        text = Fit(text);
        widths[p] = std::max(widths[p], Width(text));
      }
      line.push_back(std::move(cell));
    }
  }
  const auto print = [&](const std::string& iLabel, const std::vector<std::string>& iTexts) {
    std::string out = iLabel + std::string(labelWidth - Width(iLabel), ' ');
    for (std::size_t p = 0; p < iTexts.size(); ++p)
      out += "  " + iTexts[p] + std::string(widths[p] - Width(iTexts[p]), ' ');
    while (!out.empty() && out.back() == ' ') out.pop_back();
    oOut << out << "\n";
  };
  std::vector<std::string> names;
  for (const ParticipantState& participant : iState.participants) names.push_back(participant.name);
  print("", names);
  std::vector<std::string> rule;
  rule.reserve(widths.size());
  for (std::size_t width : widths) rule.push_back(std::string(width, '-'));
  print(std::string(labelWidth, '-'), rule);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    std::size_t height = 0;
    for (const Cell& cell : cells[r]) height = std::max(height, cell.size());
    for (std::size_t i = 0; i < height; ++i) {
      std::vector<std::string> texts;
      for (const Cell& cell : cells[r]) texts.push_back(i < cell.size() ? cell[i] : "");
      print(i == 0 ? rows[r].label : "", texts);
    }
  }
}

void PrintPresence(std::ostream& oOut, const PresenceState& iPresence,
                   const vel::SessionCounters& iDropped) {
  if (!iPresence.session.empty()) {
    oOut << "session " << iPresence.session;
    if (!iPresence.server.empty()) oOut << " at " << iPresence.server;
    oOut << ", led by " << iPresence.leader << ", seen from " << iPresence.self << "\n";
  }
  std::vector<std::vector<std::string>> rows = {
      {"participant", "role", "connection", "last heard", "in step"}};
  for (const PresenceEntry& entry : iPresence.participants) {
    const std::string heard =
        entry.lastHeard ? vel::FormatDuration(*entry.lastHeard) + " ago" : std::string("-");
    const std::string inStep = entry.catchingUp ? "catching up"
                               : entry.inStep   ? (*entry.inStep ? "yes" : "no")
                                                : "-";
    rows.push_back({entry.name, entry.role, entry.connection, heard, inStep});
  }
  std::vector<std::size_t> widths(rows.front().size(), 0);
  for (const auto& row : rows)
    for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], Width(row[i]));
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i)
      line += row[i] + std::string(i + 1 < row.size() ? widths[i] - Width(row[i]) + 2 : 0, ' ');
    oOut << line << "\n";
  }
  std::string dropped;
  for (const vel::DropKind& kind : vel::kDropKinds)
    if (const long count = iDropped.*kind.count; count > 0)
      dropped.append(dropped.empty() ? "" : ", ")
          .append(kind.name)
          .append(" ")
          .append(std::to_string(count));
  if (!dropped.empty()) oOut << "dropped by this process: " << dropped << "\n";
}

void PrintInStep(std::ostream& oOut, const ReviewState& iState) {
  oOut << "observers in step: " << (iState.inStep ? "yes" : "no") << "\n";
  for (const std::string& difference : iState.differences) oOut << "  " << difference << "\n";
}

void PrintStateLine(std::ostream& oOut, const ReviewState& iState) {
  oOut << "observers in step: " << (iState.inStep ? "yes" : "no");
  if (!iState.differences.empty()) {
    oOut << " (" << vel::ShortWords(iState.differences.front());
    if (iState.differences.size() > 1) oOut << "; " << iState.differences.size() - 1 << " more";
    oOut << ")";
  }
  if (iState.participants.empty()) {
    oOut << "\n";
    return;
  }
  const ParticipantState& leader = iState.participants.front();
  std::vector<std::string> shown = {leader.currentWindow.value_or("no window")};
  if (!leader.selection.empty())
    shown.push_back(std::to_string(leader.selection.size()) + " selected");
  if (!leader.uiActive.empty()) shown.push_back("UI-active " + vel::ShortText(leader.uiActive));
  if (!leader.workbench.empty()) shown.push_back("workbench " + vel::ShortText(leader.workbench));
  if (!leader.workshop.empty()) shown.push_back("workshop " + vel::ShortText(leader.workshop));
  oOut << " | " << leader.name << ":";
  for (std::size_t i = 0; i < shown.size(); ++i) oOut << (i ? ", " : " ") << shown[i];
  oOut << "\n";
}

}  // namespace coreview
