#include "SelectionFollower.h"

#include <QItemSelectionModel>
#include <QTreeView>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "EntityTreeModel.h"
#include "ModelView.h"
#include "vel/VELPathElement.h"

namespace studio {
namespace {

// Changed ranges times selected members past which the tree is given the
// whole set again rather than the change.
constexpr std::size_t kComparedAtOnce = 1 << 20;

const vel::Entity* EntityOf(VELBaseUnknown* iMember) {
  VELMetaClass* meta = iMember ? iMember->GetMetaObject() : nullptr;
  if (!meta || !meta->IsAKindOf(VELPathElement::MetaObject())) return nullptr;
  return static_cast<const VELPathElement*>(iMember)->Leaf();
}

std::vector<std::string> PathsOf(const VELListPtrVELBaseUnknown& iMembers) {
  std::vector<std::string> paths;
  paths.reserve(static_cast<std::size_t>(iMembers.Size()));
  for (VELBaseUnknown* member : iMembers)
    if (const vel::Entity* entity = EntityOf(member)) paths.push_back(entity->Identifier());
  return paths;
}

VELListPtrVELBaseUnknown Members(VELCSO& ioSet) {
  VELListPtrVELBaseUnknown members;
  members.Reserve(ioSet.GetSize());
  ioSet.InitElementList();
  while (VELBaseUnknown* member = ioSet.NextElement()) members.Append(member);
  return members;
}

}  // namespace

SelectionFollower::SelectionFollower(VELCSO& iSet, const EntityTreeModel& iModel, QTreeView& ioTree)
    : _set(iSet), _model(iModel), _tree(ioTree) {
  AddCallback(this, &_set, VELCSOChangeNotification::ClassName(), &SelectionFollower::OnChange,
              nullptr);
}

QItemSelection SelectionFollower::Ranges(const VELListPtrVELBaseUnknown& iMembers) const {
  struct Row {
    const vel::Entity* parent;
    QModelIndex index;
  };
  std::vector<Row> rows;
  rows.reserve(static_cast<std::size_t>(iMembers.Size()));
  for (VELBaseUnknown* member : iMembers) {
    const vel::Entity* entity = EntityOf(member);
    if (const QModelIndex index = _model.IndexOf(entity); index.isValid())
      rows.push_back({entity->Parent(), index});
  }
  std::sort(rows.begin(), rows.end(), [](const Row& iA, const Row& iB) {
    return std::tuple(iA.parent, iA.index.row()) < std::tuple(iB.parent, iB.index.row());
  });
  QItemSelection ranges;
  for (std::size_t first = 0; first < rows.size();) {
    std::size_t last = first;
    while (last + 1 < rows.size() && rows[last + 1].parent == rows[first].parent &&
           rows[last + 1].index.row() <= rows[last].index.row() + 1)
      ++last;
    ranges.append(QItemSelectionRange(rows[first].index, rows[last].index));
    first = last + 1;
  }
  return ranges;
}

void SelectionFollower::OnChange(VELCallbackInfo, void*, VELNotification* iNotification,
                                 VELSubscriberData, VELCallback) {
  const auto* change = static_cast<const VELCSOChangeNotification*>(iNotification);
  if (!change) return;
  if (_view) {
    _view->ShowSelected(PathsOf(change->RemovedObjects), false);
    _view->ShowSelected(PathsOf(change->AddedObjects), true);
  }
  const int added = change->AddedObjects.Size();
  const QItemSelection addedRows = Ranges(change->AddedObjects);
  const QItemSelection removedRows = Ranges(change->RemovedObjects);
  // The tree whose gesture it was shows the change already: selecting again
  // would settle Qt's range in progress, and a Shift-click could no longer
  // shrink it.
  if (!Shows(removedRows, false) || !Shows(addedRows, true)) {
    // Qt's selection model compares ranges pairwise when it merges a change
    // into a selection, and the old selection with the new: from an empty
    // one, neither is compared. A change too large for that is shown as the
    // whole set, from empty.
    const auto kept = static_cast<std::size_t>(std::max(0, _set.GetSize() - added));
    const auto changed = static_cast<std::size_t>(removedRows.size() + addedRows.size());
    if (kept == 0)
      ShowOnly(addedRows);
    else if (changed * kept > kComparedAtOnce)
      ResyncTree();
    else
      Change(removedRows, addedRows);
  }
  // What was added last is what the person looks for.
  if (added > 0)
    if (const QModelIndex last = _model.IndexOf(EntityOf(change->AddedObjects[added]));
        last.isValid())
      _tree.scrollTo(last);
}

void SelectionFollower::Resync() {
  ResyncTree();
  if (_view) AlsoIn(*_view);
}

void SelectionFollower::AlsoIn(ModelView& ioView) {
  _view = &ioView;
  _view->ShowNoneSelected();
  _view->ShowSelected(PathsOf(Members(_set)), true);
}

void SelectionFollower::ResyncTree() {
  ShowOnly(Ranges(Members(_set)));
}

bool SelectionFollower::Shows(const QItemSelection& iRanges, bool iSelected) const {
  const QItemSelectionModel& selection = *_tree.selectionModel();
  for (const QItemSelectionRange& range : iRanges)
    for (int row = range.top(); row <= range.bottom(); ++row)
      if (selection.isRowSelected(row, range.parent()) != iSelected) return false;
  return true;
}

void SelectionFollower::ShowOnly(const QItemSelection& iRows) {
  _applying = true;
  _tree.selectionModel()->clearSelection();
  _tree.selectionModel()->select(iRows, QItemSelectionModel::Select);
  _applying = false;
}

void SelectionFollower::Change(const QItemSelection& iRemoved, const QItemSelection& iAdded) {
  _applying = true;
  if (!iRemoved.isEmpty()) _tree.selectionModel()->select(iRemoved, QItemSelectionModel::Deselect);
  if (!iAdded.isEmpty()) _tree.selectionModel()->select(iAdded, QItemSelectionModel::Select);
  _applying = false;
}

}  // namespace studio
