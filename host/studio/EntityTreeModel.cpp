#include "EntityTreeModel.h"

#include <QApplication>
#include <QFont>
#include <QStyle>

#include <memory>
#include <vector>

namespace studio {

EntityTreeModel::EntityTreeModel(vel::Document& iDocument, QObject* iParent)
    : QAbstractItemModel(iParent), _document(iDocument) {
  _places.reserve(iDocument.EntityCount());
  // Depth first, children in their order: the stack holds them reversed.
  struct Pending {
    const vel::Entity* entity;
    int row;
  };
  std::vector<Pending> pending;
  const auto pushChildren = [&pending](const vel::Entity& iEntity) {
    const auto& children = iEntity.Children();
    for (std::size_t row = children.size(); row-- > 0;)
      pending.push_back({std::to_address(children[row]), static_cast<int>(row)});
  };
  pushChildren(iDocument.Root());
  for (std::size_t order = 0; !pending.empty(); ++order) {
    const Pending next = pending.back();
    pending.pop_back();
    _places.emplace(next.entity, Place{next.row, order});
    pushChildren(*next.entity);
  }
}

void EntityTreeModel::ShowProducts(const std::unordered_map<std::string, std::string>& iProducts) {
  for (const auto& [identifier, product] : iProducts)
    if (const vel::Entity* entity = _document.Resolve(identifier)) _products[entity] = product;
}

const vel::Entity* EntityTreeModel::EntityAt(const QModelIndex& iIndex) const {
  return iIndex.isValid() ? static_cast<const vel::Entity*>(iIndex.constInternalPointer())
                          : &_document.Root();
}

QModelIndex EntityTreeModel::IndexOf(const vel::Entity* iEntity) const {
  const auto it = _places.find(iEntity);
  if (it == _places.end()) return {};
  return createIndex(it->second.row, 0, iEntity);
}

std::size_t EntityTreeModel::OrderOf(const vel::Entity* iEntity) const {
  const auto it = _places.find(iEntity);
  return it == _places.end() ? 0 : it->second.order;
}

QModelIndex EntityTreeModel::index(int iRow, int iColumn, const QModelIndex& iParent) const {
  const vel::Entity* parent = EntityAt(iParent);
  if (iColumn != 0 || iRow < 0 || static_cast<std::size_t>(iRow) >= parent->Children().size())
    return {};
  return createIndex(iRow, 0, std::to_address(parent->Children()[static_cast<std::size_t>(iRow)]));
}

QModelIndex EntityTreeModel::parent(const QModelIndex& iChild) const {
  if (!iChild.isValid()) return {};
  return IndexOf(EntityAt(iChild)->Parent());
}

int EntityTreeModel::rowCount(const QModelIndex& iParent) const {
  if (iParent.column() > 0) return 0;
  return static_cast<int>(EntityAt(iParent)->Children().size());
}

int EntityTreeModel::columnCount(const QModelIndex&) const {
  return 1;
}

QVariant EntityTreeModel::data(const QModelIndex& iIndex, int iRole) const {
  if (!iIndex.isValid()) return {};
  const vel::Entity* entity = EntityAt(iIndex);
  const bool active = entity == _uiActive;
  switch (iRole) {
    case Qt::DisplayRole:
      if (const auto product = _products.find(entity); product != _products.end())
        return QString::fromStdString(entity->Name() + "  (" + product->second + ")");
      return QString::fromStdString(entity->Name());
    case Qt::ToolTipRole:
      return QString::fromStdString(entity->Identifier()) + (active ? " (UI-active)" : "");
    case Qt::FontRole:
      if (active) {
        QFont font = QApplication::font();
        font.setBold(true);
        return font;
      }
      return {};
    case Qt::DecorationRole:
      if (active) return QApplication::style()->standardIcon(QStyle::SP_ArrowRight);
      return {};
    default:
      return {};
  }
}

QVariant EntityTreeModel::headerData(int iSection, Qt::Orientation iOrientation, int iRole) const {
  if (iSection != 0 || iOrientation != Qt::Horizontal || iRole != Qt::DisplayRole) return {};
  return QString::fromStdString(_document.Name());
}

void EntityTreeModel::SetUIActive(const vel::Entity* iEntity) {
  if (iEntity == _uiActive) return;
  const QModelIndex was = IndexOf(_uiActive);
  _uiActive = iEntity;
  for (const QModelIndex& changed : {was, IndexOf(iEntity)})
    if (changed.isValid()) emit dataChanged(changed, changed);
}

}  // namespace studio
