#include "HeaderActions.h"

#include <QAction>

#include <algorithm>

#include "Actions.h"
#include "PlainWords.h"
#include "vel/VELCommandHeader.h"
#include "vel/frame/Participant.h"

namespace studio {
namespace {

struct Known {
  const char* header;
  const char* text;
  HeaderActions::Group group;
};

// How the headers of the built-in frame are shown, in menu order; others by name.
constexpr Known kKnown[] = {
    {"FileOpen", "&Open", HeaderActions::Group::File},
    {"FileSave", "&Save", HeaderActions::Group::File},
    {"FileClose", "&Close\tCtrl+W", HeaderActions::Group::File},
    {"EditObject", "&Edit object", HeaderActions::Group::Edit},
    {"ActivateObject", "&Activate", HeaderActions::Group::Edit},
};

}  // namespace

HeaderActions::HeaderActions(vel::Participant& iParticipant, QObject* iParent)
    : QObject(iParent), _participant(iParticipant) {
  const int unknown = static_cast<int>(std::size(kKnown));
  for (const std::string& name : iParticipant.HeaderNames()) {
    const auto known = std::find_if(std::begin(kKnown), std::end(kKnown),
                                    [&](const Known& iKnown) { return name == iKnown.header; });
    const bool isKnown = known != std::end(kKnown);
    auto* action = new QAction(isKnown ? known->text : QString::fromStdString(name), this);
    action->setObjectName(QString::fromStdString(name));
    // A toolbar shows the name alone, without the menu's shortcut.
    action->setIconText(action->text().section('\t', 0, 0).remove('&'));
    connect(action, &QAction::triggered, this, [this, name] { emit Triggered(name); });
    _actions.emplace(name, Entry{action, isKnown ? known->group : Group::Other,
                                 isKnown ? static_cast<int>(known - std::begin(kKnown)) : unknown});
  }
  Refresh();
}

QAction* HeaderActions::Find(const std::string& iHeader) const {
  const auto it = _actions.find(iHeader);
  return it == _actions.end() ? nullptr : it->second.action;
}

std::vector<QAction*> HeaderActions::InGroup(Group iGroup) const {
  std::vector<const Entry*> entries;
  for (const auto& [name, entry] : _actions)
    if (entry.group == iGroup) entries.push_back(&entry);
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry* iA, const Entry* iB) { return iA->order < iB->order; });
  std::vector<QAction*> actions;
  actions.reserve(entries.size());
  for (const Entry* entry : entries) actions.push_back(entry->action);
  return actions;
}

std::vector<QAction*> HeaderActions::All() const {
  std::vector<QAction*> actions;
  for (Group group : {Group::File, Group::Edit, Group::Other})
    for (QAction* action : InGroup(group)) actions.push_back(action);
  return actions;
}

void HeaderActions::Refresh() {
  for (const auto& [name, entry] : _actions) {
    const VELCommandHeader* header = _participant.FindHeader(name);
    const bool available = header && header->CanStart();
    entry.action->setEnabled(available);
    // Why not, in plain words, then the modes that refuse it.
    entry.action->setToolTip(QString::fromStdString(
        available || !header ? CommandWords(name) + " (" + name + ")"
                             : PlainNote(coreview::Refusal(_participant, *header)) + ".\n" +
                                   coreview::Refusal(_participant, *header)));
  }
}

}  // namespace studio
