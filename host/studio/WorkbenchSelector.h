// The toolbar's choice of workbench or workshop: it shows the frame's current
// one, and a choice of the user's is a switch of the frame's.
#pragma once

#include <QComboBox>

#include <set>
#include <string>

namespace studio {

class WorkbenchSelector final : public QComboBox {
  Q_OBJECT

 public:
  explicit WorkbenchSelector(QWidget* iParent = nullptr);

  // The frame's current workbench and workshop, and the names it knows as
  // workshops; a name not offered yet is added.
  void Show(const std::string& iWorkbench, const std::string& iWorkshop,
            const std::set<std::string, std::less<>>& iWorkshops);
  int IndexOf(const std::string& iName, bool iWorkshop) const;

 signals:
  void Chosen(const std::string& iName, bool iWorkshop);

 private:
  int Add(const std::string& iName, bool iWorkshop);
};

}  // namespace studio
