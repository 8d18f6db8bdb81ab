#include "Failure.h"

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

}  // namespace studio
