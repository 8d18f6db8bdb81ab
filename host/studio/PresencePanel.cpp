#include "PresencePanel.h"

#include <QGridLayout>
#include <QLabel>

namespace studio {
namespace {

QString Joined(const std::vector<std::string>& iItems, const char* iSeparator) {
  QStringList items;
  for (const std::string& item : iItems) items.append(QString::fromStdString(item));
  return items.join(iSeparator);
}

}  // namespace

PresencePanel::PresencePanel(QWidget* iParent) : QWidget(iParent) {
  setObjectName("presence");
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(8, 4, 8, 4);
  grid->setVerticalSpacing(2);
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(3, 2);
  AddField("role", "Role:", 0, 0, 1);
  AddField("session", "Session:", 0, 2, 1);
  AddField("leader", "Leader:", 1, 0, 1);
  AddField("connection", "Connection:", 1, 2, 1);
  AddField("participants", "Participants:", 2, 0, 3);
  AddField("inStep", "In step:", 3, 0, 3);
  AddField("progress", "Progress:", 4, 0, 3);
}

QLabel* PresencePanel::AddField(const char* iName, const QString& iLabel, int iRow, int iColumn,
                                int iSpan) {
  auto* grid = static_cast<QGridLayout*>(layout());
  auto* label = new QLabel(iLabel, this);
  QFont bold = label->font();
  bold.setBold(true);
  label->setFont(bold);
  grid->addWidget(label, iRow, iColumn, Qt::AlignTop);
  auto* value = new QLabel(this);
  value->setObjectName(iName);
  value->setTextFormat(Qt::PlainText);
  value->setWordWrap(true);
  grid->addWidget(value, iRow, iColumn + 1, 1, iSpan);
  return value;
}

QLabel* PresencePanel::Field(const char* iName) const {
  return findChild<QLabel*>(iName, Qt::FindDirectChildrenOnly);
}

void PresencePanel::Show(const Presence& iPresence) {
  Field("role")->setText(QString::fromStdString(iPresence.role));
  Field("session")->setText(iPresence.session.empty() ? QString("no co-review running")
                                                      : QString::fromStdString(iPresence.session));
  Field("leader")->setText(QString::fromStdString(iPresence.leader));
  Field("participants")->setText(Joined(iPresence.participants, ", "));
  Field("connection")->setText(QString::fromStdString(iPresence.connection));
  Field("inStep")->setText(Joined(iPresence.inStep, "\n"));
  Field("progress")
      ->setText(iPresence.progress.empty() ? QString("ready")
                                           : QString::fromStdString(iPresence.progress));
}

}  // namespace studio
