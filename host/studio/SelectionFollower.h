// A tree's selection, and a 3D view's highlight when the window has one,
// follow its editor's selection set: each change the set publishes is applied
// as it is, so that the work grows with the change, not with the document.
// The last entity added is scrolled into view.
#pragma once

#include <QItemSelection>

#include "vel/VELCSO.h"
#include "vel/VELEventSubscriber.h"

class QTreeView;

namespace studio {

class EntityTreeModel;
class ModelView;

class SelectionFollower final : public VELEventSubscriber {
 public:
  SelectionFollower(VELCSO& iSet, const EntityTreeModel& iModel, QTreeView& ioTree);
  SelectionFollower(const SelectionFollower&) = delete;
  SelectionFollower& operator=(const SelectionFollower&) = delete;

  // While it applies a change of the set: the tree's own signals are no gesture.
  bool Applying() const { return _applying; }
  // The whole set again, after a gesture that the frame did not carry out.
  void Resync();
  // The view shows the set from now on, the whole set first.
  void AlsoIn(ModelView& ioView);

  // The entities of the members (path elements of the model's document only),
  // as ranges of adjacent rows.
  QItemSelection Ranges(const VELListPtrVELBaseUnknown& iMembers) const;

  void OnChange(VELCallbackInfo, void*, VELNotification* iNotification, VELSubscriberData,
                VELCallback);

 private:
  void ResyncTree();
  bool Shows(const QItemSelection& iRanges, bool iSelected) const;
  // The tree shows these rows alone.
  void ShowOnly(const QItemSelection& iRows);
  void Change(const QItemSelection& iRemoved, const QItemSelection& iAdded);

  VELCSO& _set;
  const EntityTreeModel& _model;
  QTreeView& _tree;
  ModelView* _view = nullptr;
  bool _applying = false;
};

}  // namespace studio
