// A document's entities as a Qt item model: the root's children at the top,
// one column, the UI-active entity bold and marked.
#pragma once

#include <QAbstractItemModel>

#include <cstddef>
#include <string>
#include <unordered_map>

#include "vel/frame/Document.h"

namespace studio {

class EntityTreeModel final : public QAbstractItemModel {
  Q_OBJECT

 public:
  explicit EntityTreeModel(vel::Document& iDocument, QObject* iParent = nullptr);

  QModelIndex index(int iRow, int iColumn, const QModelIndex& iParent) const override;
  QModelIndex parent(const QModelIndex& iChild) const override;
  int rowCount(const QModelIndex& iParent) const override;
  int columnCount(const QModelIndex& iParent) const override;
  QVariant data(const QModelIndex& iIndex, int iRole) const override;
  QVariant headerData(int iSection, Qt::Orientation iOrientation, int iRole) const override;

  const vel::Document& Document() const { return _document; }
  const vel::Entity* EntityAt(const QModelIndex& iIndex) const;
  // Invalid for an entity of another document, or the root.
  QModelIndex IndexOf(const vel::Entity* iEntity) const;
  // The entity's place in the document, depth first.
  std::size_t OrderOf(const vel::Entity* iEntity) const;

  // Shown beside the entities' names: "12  (Bolt)". By identifier; an
  // identifier that names no entity is left out.
  void ShowProducts(const std::unordered_map<std::string, std::string>& iProducts);

  void SetUIActive(const vel::Entity* iEntity);
  const vel::Entity* UIActive() const { return _uiActive; }

 private:
  struct Place {
    int row;
    std::size_t order;
  };

  vel::Document& _document;
  // Made once: a document does not change under its participant.
  std::unordered_map<const vel::Entity*, Place> _places;
  std::unordered_map<const vel::Entity*, std::string> _products;
  const vel::Entity* _uiActive = nullptr;
};

}  // namespace studio
