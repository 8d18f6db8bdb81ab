// A participant's likeness: a disc in its colour with its initials, the same
// wherever the participant is shown.
#pragma once

#include <QColor>
#include <QWidget>

#include <string>

namespace studio {

class Avatar final : public QWidget {
  Q_OBJECT

 public:
  explicit Avatar(const std::string& iParticipant, int iDiameter = 22, QWidget* iParent = nullptr);

  void SetParticipant(const std::string& iParticipant);
  QColor Colour() const { return _colour; }
  QString Initials() const { return _initials; }
  QSize sizeHint() const override { return {_diameter, _diameter}; }

 protected:
  void paintEvent(QPaintEvent* iEvent) override;

 private:
  int _diameter;
  QColor _colour;
  QString _initials;
};

}  // namespace studio
