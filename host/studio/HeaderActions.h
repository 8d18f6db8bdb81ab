// The frame's command headers as actions: one for each header the frame
// declares, enabled while the modes in force let it start, its tooltip
// saying why not when they do not.
#pragma once

#include <QObject>

#include <map>
#include <string>
#include <vector>

class QAction;

namespace vel {
class Participant;
}

namespace studio {

class HeaderActions final : public QObject {
  Q_OBJECT

 public:
  enum class Group { File, Edit, Other };

  HeaderActions(vel::Participant& iParticipant, QObject* iParent);

  QAction* Find(const std::string& iHeader) const;
  // In the order menus and toolbars show them.
  std::vector<QAction*> InGroup(Group iGroup) const;
  std::vector<QAction*> All() const;
  // Follows the modes in force.
  void Refresh();

 signals:
  void Triggered(const std::string& iHeader);

 private:
  vel::Participant& _participant;
  struct Entry {
    QAction* action;
    Group group;
    int order;
  };
  std::map<std::string, Entry, std::less<>> _actions;
};

}  // namespace studio
