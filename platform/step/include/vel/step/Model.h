// A STEP assembly read as a platform document: its entity tree, and per
// entity what a 3D view draws and picks (the shape in place, its colour, the
// product it is an instance of, whether it is an assembly or a part), found
// by the entity's path without reading the file again.
#pragma once

#include <Quantity_Color.hxx>
#include <TopoDS_Shape.hxx>

#include <cstddef>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vel/frame/Document.h"

namespace vel::step {

enum class EntityKind { Assembly, Part };
// "assembly" or "part".
const char* KindName(EntityKind iKind);

inline constexpr std::size_t kNoParent = std::numeric_limits<std::size_t>::max();

// One node of the assembly tree: a root product, an assembly instance or a
// part instance (two instances of one part are two entities).
struct ModelEntity {
  std::string path;     // the entity's identifier: "Doc/Gearbox/Input_stage/Shaft"
  std::string name;     // its name in the document: valid, unique among its siblings
  std::string product;  // the product it is an instance of, as the file names it
  EntityKind kind = EntityKind::Part;
  // In place in the model's frame. Null for a part whose external file is missing.
  TopoDS_Shape shape;
  std::optional<Quantity_Color> colour;  // the instance's own, else its product's
  std::string missingFile;               // the external file its shape is in, when missing
  std::size_t parent = kNoParent;        // index in Model::Entities(); kNoParent for a root product
  std::vector<std::size_t> children;     // in the file's order
};

// An external file that a part's shape should have come from.
struct MissingReference {
  std::string file;    // as the referencing file names it
  std::string reason;  // "not found beside it", "cannot be read as STEP"
};

class Model {
 public:
  // iEntities: parents before their children.
  Model(std::string iDocument, std::filesystem::path iFile, std::string iSha256,
        std::vector<ModelEntity> iEntities, std::vector<MissingReference> iMissing);
  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;

  const std::string& DocumentName() const { return _document; }
  // The file as it was read: absolute.
  const std::filesystem::path& File() const { return _file; }
  // SHA-256 of the file's bytes, in lowercase hexadecimal.
  const std::string& Sha256() const { return _sha256; }

  const std::vector<ModelEntity>& Entities() const { return _entities; }
  // The root products, in the file's order.
  const std::vector<std::size_t>& Roots() const { return _roots; }
  // The entity with that path, or null.
  const ModelEntity* Find(std::string_view iPath) const;
  std::size_t PartCount() const;
  const std::vector<MissingReference>& MissingReferences() const { return _missing; }

  // What every participant opens: kind "Product", one chain per entity.
  DocumentDefinition Definition() const;

 private:
  std::string _document;
  std::filesystem::path _file;
  std::string _sha256;
  std::vector<ModelEntity> _entities;
  std::vector<std::size_t> _roots;
  std::vector<MissingReference> _missing;
  std::unordered_map<std::string_view, std::size_t> _byPath;
};

}  // namespace vel::step
