// A notice shown above the windows, as long as the person has not dismissed
// it or a newer one has not taken its place. It never blocks anything.
#pragma once

#include <QFrame>

class QLabel;

namespace studio {

class NoticeBanner final : public QFrame {
  Q_OBJECT

 public:
  enum class Kind { Notice, Error };

  explicit NoticeBanner(Kind iKind, QWidget* iParent = nullptr);

  // iDetail: what it says for integrators, in its tooltip.
  void Show(const QString& iTitle, const QString& iMessage, const QString& iDetail = {});
  void Dismiss();
  QString Title() const;
  QString Message() const;

 private:
  QLabel* _title;
  QLabel* _message;
};

}  // namespace studio
