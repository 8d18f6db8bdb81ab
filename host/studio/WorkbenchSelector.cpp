#include "WorkbenchSelector.h"

namespace studio {
namespace {

constexpr int kNameRole = Qt::UserRole;
constexpr int kWorkshopRole = Qt::UserRole + 1;

// What a frame offers before anyone has switched.
constexpr const char* kWorkbenches[] = {"PartDesign", "Assembly", "Drafting"};
constexpr const char* kWorkshops[] = {"Sketcher"};

}  // namespace

WorkbenchSelector::WorkbenchSelector(QWidget* iParent) : QComboBox(iParent) {
  setObjectName("workbench");
  setPlaceholderText("no workbench");
  setSizeAdjustPolicy(QComboBox::AdjustToContents);
  for (const char* name : kWorkbenches) Add(name, false);
  for (const char* name : kWorkshops) Add(name, true);
  setCurrentIndex(-1);
  // Only the user's choice: the frame's own switches are shown, not sent back.
  connect(this, &QComboBox::activated, this, [this](int iIndex) {
    emit Chosen(itemData(iIndex, kNameRole).toString().toStdString(),
                itemData(iIndex, kWorkshopRole).toBool());
  });
}

int WorkbenchSelector::IndexOf(const std::string& iName, bool iWorkshop) const {
  for (int i = 0; i < count(); ++i)
    if (itemData(i, kNameRole).toString().toStdString() == iName &&
        itemData(i, kWorkshopRole).toBool() == iWorkshop)
      return i;
  return -1;
}

int WorkbenchSelector::Add(const std::string& iName, bool iWorkshop) {
  const QString name = QString::fromStdString(iName);
  addItem(iWorkshop ? name + " (workshop)" : name);
  setItemData(count() - 1, name, kNameRole);
  setItemData(count() - 1, iWorkshop, kWorkshopRole);
  return count() - 1;
}

void WorkbenchSelector::Show(const std::string& iWorkbench, const std::string& iWorkshop,
                             const std::set<std::string, std::less<>>& iWorkshops) {
  if (iWorkbench.empty()) {
    setCurrentIndex(-1);
    return;
  }
  // In a workshop until a workbench is chosen in it, the workbench has its name.
  const bool workshop = iWorkbench == iWorkshop || iWorkshops.count(iWorkbench) != 0;
  int index = IndexOf(iWorkbench, workshop);
  if (index < 0) index = Add(iWorkbench, workshop);
  setCurrentIndex(index);
}

}  // namespace studio
