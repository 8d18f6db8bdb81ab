#include "Failure.h"

#include <iostream>

#include <QApplication>
#include <QMessageBox>

#include "Options.h"

namespace studio {

int TellFailure(const std::string& iLine, bool iWait, std::ostream& oErr) {
  oErr << iLine << "\n";
  oErr.flush();
  QMessageBox box(QMessageBox::Critical, "coreview-studio", QString::fromStdString(iLine),
                  QMessageBox::Close);
  box.setObjectName("failure");
  box.setTextFormat(Qt::PlainText);
  if (iWait) {
    box.exec();
  } else {
    box.show();
    QApplication::processEvents();
  }
  return coreview::kBadInput;
}

int Told(const vel::Status& iFailure) {
  std::cout.flush();
  std::cerr << "coreview-studio: " << iFailure.Why() << "\n";
  return coreview::kBadInput;
}

std::string Telling(const vel::Status& iFailure) {
  if (iFailure.GetKind() == vel::Status::Kind::BadInput) return iFailure.Why();
  return "coreview-studio: " + iFailure.Why();
}

}  // namespace studio
