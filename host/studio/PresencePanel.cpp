#include "PresencePanel.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>

#include "Avatar.h"

namespace studio {
namespace {

// Chips a row: the names of a few observers fit side by side.
constexpr int kChipsARow = 3;
constexpr const char* kNobody = "nobody connected";

QString Joined(const std::vector<std::string>& iItems, const char* iSeparator) {
  QStringList items;
  for (const std::string& item : iItems) items.append(QString::fromStdString(item));
  return items.join(iSeparator);
}

}  // namespace

MemberChip::MemberChip(const PresenceMember& iMember, QWidget* iParent)
    : QWidget(iParent),
      _member(iMember),
      _avatar(new Avatar(iMember.name, 22, this)),
      _text(new QLabel(this)) {
  setObjectName(QString::fromStdString("member:" + iMember.name));
  _text->setTextFormat(Qt::PlainText);
  _text->setWordWrap(true);
  _text->setText(QString::fromStdString(MemberLine(iMember)));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 8, 0);
  row->setSpacing(4);
  row->addWidget(_avatar, 0, Qt::AlignTop);
  row->addWidget(_text, 1);
}

QString MemberChip::Text() const {
  return _text->text();
}

PresencePanel::PresencePanel(QWidget* iParent)
    : QWidget(iParent), _participants(new QWidget(this)), _chips(new QGridLayout(_participants)) {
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
  auto* label = new QLabel("Participants:", this);
  QFont bold = label->font();
  bold.setBold(true);
  label->setFont(bold);
  grid->addWidget(label, 2, 0, Qt::AlignTop);
  _participants->setObjectName("participants");
  _chips->setContentsMargins(0, 0, 0, 0);
  _chips->setHorizontalSpacing(8);
  _chips->setVerticalSpacing(2);
  grid->addWidget(_participants, 2, 1, 1, 3);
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

std::vector<MemberChip*> PresencePanel::Chips() const {
  std::vector<MemberChip*> chips;
  for (int i = 0; i < _chips->count(); ++i)
    if (auto* chip = qobject_cast<MemberChip*>(_chips->itemAt(i)->widget())) chips.push_back(chip);
  return chips;
}

MemberChip* PresencePanel::Chip(const std::string& iParticipant) const {
  for (MemberChip* chip : Chips())
    if (chip->Member().name == iParticipant) return chip;
  return nullptr;
}

QString PresencePanel::Participants() const {
  QStringList lines;
  for (MemberChip* chip : Chips()) lines.append(chip->Text());
  return lines.isEmpty() ? QString(kNobody) : lines.join(", ");
}

void PresencePanel::ShowParticipants(const std::vector<PresenceMember>& iMembers) {
  // Made again only when what they show has changed.
  if (_shown == iMembers) return;
  _shown = iMembers;
  while (QLayoutItem* item = _chips->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  for (std::size_t i = 0; i < iMembers.size(); ++i) {
    const int at = static_cast<int>(i);
    _chips->addWidget(new MemberChip(iMembers[i], _participants), at / kChipsARow, at % kChipsARow);
  }
  if (iMembers.empty()) {
    auto* nobody = new QLabel(kNobody, _participants);
    nobody->setObjectName("nobody");
    _chips->addWidget(nobody, 0, 0);
  }
}

void PresencePanel::Show(const Presence& iPresence) {
  Field("role")->setText(QString::fromStdString(iPresence.role));
  Field("session")->setText(iPresence.session.empty() ? QString("no co-review running")
                                                      : QString::fromStdString(iPresence.session));
  Field("leader")->setText(QString::fromStdString(iPresence.leader));
  ShowParticipants(iPresence.participants);
  Field("connection")->setText(QString::fromStdString(iPresence.connection));
  Field("inStep")->setText(Joined(iPresence.inStep, "\n"));
  Field("progress")
      ->setText(iPresence.progress.empty() ? QString("ready")
                                           : QString::fromStdString(iPresence.progress));
}

}  // namespace studio
