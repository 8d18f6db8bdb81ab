// Who takes part in the co-review and how it stands: the participant's role,
// the session, the leader, the participants (each with its likeness, how it
// takes part and whether it follows), the connection, whether the observers
// are in step and what is awaited.
#pragma once

#include <QWidget>

#include <optional>
#include <string>
#include <vector>

#include "Presence.h"

class QGridLayout;
class QLabel;

namespace studio {

class Avatar;

// One participant in the list: its likeness, its name and how it takes part.
class MemberChip final : public QWidget {
  Q_OBJECT

 public:
  explicit MemberChip(const PresenceMember& iMember, QWidget* iParent = nullptr);

  const PresenceMember& Member() const { return _member; }
  Avatar& Likeness() const { return *_avatar; }
  QString Text() const;

 private:
  PresenceMember _member;
  Avatar* _avatar;
  QLabel* _text;
};

class PresencePanel final : public QWidget {
  Q_OBJECT

 public:
  explicit PresencePanel(QWidget* iParent = nullptr);

  void Show(const Presence& iPresence);
  // The value of a field: "role", "session", "leader", "connection",
  // "inStep", "progress".
  QLabel* Field(const char* iName) const;
  // The participants as listed: "leader, observer1 (follows), ...".
  QString Participants() const;
  std::vector<MemberChip*> Chips() const;
  MemberChip* Chip(const std::string& iParticipant) const;

 private:
  QLabel* AddField(const char* iName, const QString& iLabel, int iRow, int iColumn, int iSpan);
  void ShowParticipants(const std::vector<PresenceMember>& iMembers);

  QWidget* _participants;
  QGridLayout* _chips;
  std::optional<std::vector<PresenceMember>> _shown;
};

}  // namespace studio
