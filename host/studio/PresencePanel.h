// Who takes part in the co-review and how it stands: the participant's role,
// the session, the leader, the participants, the connection, whether the
// observers are in step and what is awaited.
#pragma once

#include <QWidget>

#include "Presence.h"

class QLabel;

namespace studio {

class PresencePanel final : public QWidget {
  Q_OBJECT

 public:
  explicit PresencePanel(QWidget* iParent = nullptr);

  void Show(const Presence& iPresence);
  // The value of a field: "role", "session", "leader", "participants",
  // "connection", "inStep", "progress".
  QLabel* Field(const char* iName) const;

 private:
  QLabel* AddField(const char* iName, const QString& iLabel, int iRow, int iColumn, int iSpan);
};

}  // namespace studio
