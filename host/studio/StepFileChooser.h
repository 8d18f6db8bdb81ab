// The file chooser of STEP files, as a person picks one: it keeps the
// other windows going (modal to its own window only) and starts in the
// folder last chosen from.
#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace studio {

// The chooser's object name, for whoever looks for it among the windows.
inline constexpr const char* kStepFileChooser = "stepFileChooser";

// Shows the chooser over iParent; iChosen gets the file once one is chosen.
void ChooseStepFile(QWidget& iParent, const QString& iTitle,
                    std::function<void(const QString& iFile)> iChosen);

}  // namespace studio
