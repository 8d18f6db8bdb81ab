#include "StepFileChooser.h"

#include <QFileDialog>

namespace studio {
namespace {

// Where the last file was chosen from, for the next choice.
QString& LastFolder() {
  static QString folder;
  return folder;
}

}  // namespace

void ChooseStepFile(QWidget& iParent, const QString& iTitle,
                    std::function<void(const QString& iFile)> iChosen) {
  auto* chooser = new QFileDialog(&iParent, iTitle, LastFolder());
  chooser->setObjectName(kStepFileChooser);
  chooser->setAttribute(Qt::WA_DeleteOnClose);
  // The same chooser on every desktop, and one that a test can drive.
  chooser->setOption(QFileDialog::DontUseNativeDialog);
  chooser->setFileMode(QFileDialog::ExistingFile);
  chooser->setNameFilters({"STEP files (*.step *.stp *.STEP *.STP)", "All files (*)"});
  QObject::connect(chooser, &QFileDialog::fileSelected, &iParent,
                   [chosen = std::move(iChosen)](const QString& iFile) {
                     LastFolder() = QFileInfo(iFile).absolutePath();
                     chosen(iFile);
                   });
  chooser->open();
}

}  // namespace studio
