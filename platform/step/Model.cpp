#include "vel/step/Model.h"

#include <algorithm>

namespace vel::step {

const char* KindName(EntityKind iKind) {
  return iKind == EntityKind::Assembly ? "assembly" : "part";
}

Model::Model(std::string iDocument, std::filesystem::path iFile, std::string iSha256,
             std::vector<ModelEntity> iEntities, std::vector<MissingReference> iMissing)
    : _document(std::move(iDocument)),
      _file(std::move(iFile)),
      _sha256(std::move(iSha256)),
      _entities(std::move(iEntities)),
      _missing(std::move(iMissing)) {
  _byPath.reserve(_entities.size());
  for (std::size_t i = 0; i < _entities.size(); ++i) {
    _byPath.emplace(_entities[i].path, i);
    if (_entities[i].parent == kNoParent) _roots.push_back(i);
  }
}

const ModelEntity* Model::Find(std::string_view iPath) const {
  const auto found = _byPath.find(iPath);
  return found == _byPath.end() ? nullptr : &_entities[found->second];
}

std::size_t Model::PartCount() const {
  return static_cast<std::size_t>(
      std::count_if(_entities.begin(), _entities.end(),
                    [](const ModelEntity& iEntity) { return iEntity.kind == EntityKind::Part; }));
}

DocumentDefinition Model::Definition() const {
  DocumentDefinition definition{_document, "Product", {}, _sha256, _file.string()};
  definition.entities.reserve(_entities.size());
  // A chain is the path below the document's root.
  for (const ModelEntity& entity : _entities)
    definition.entities.push_back(entity.path.substr(_document.size() + 1));
  return definition;
}

}  // namespace vel::step
