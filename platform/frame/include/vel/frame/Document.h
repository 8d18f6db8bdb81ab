// Documents: trees of named entities, defined once and loaded by each
// participant that opens them.
#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "vel/frame/LargeTableAllocator.h"
#include "vel/frame/Status.h"

class VELPathElement;

namespace vel {

class Document;

class Entity {
 public:
  Entity(Document& iDocument, Entity* iParent, std::string iName);
  Entity(const Entity&) = delete;
  Entity& operator=(const Entity&) = delete;

  const std::string& Name() const { return _name; }
  Entity* Parent() const { return _parent; }
  Document& OwnerDocument() const { return _document; }
  // The chain of names from the document root: "Doc/Body/Pad". Made when
  // asked: kept for every entity, the identifiers of a deep tree would take
  // memory of the square of its depth.
  std::string Identifier() const;

  Entity* FindChild(std::string_view iName) const;
  // The same with the name's hash (NameHash) worked out already: a reader of
  // many paths hashes each name once, to look ahead and then to look up.
  Entity* FindChild(std::string_view iName, std::size_t iHash) const;
  static std::size_t NameHash(std::string_view iName);
  // Starts loading where FindChild will look first for a name of that hash;
  // then, once that is loaded, the child that it holds. Inline: a list read
  // asks for every path.
  void PrefetchChild(std::size_t iHash) const {
    if (!_byName.empty()) __builtin_prefetch(&_byName[iHash & (_byName.size() - 1)]);
  }
  void PrefetchChildEntity(std::size_t iHash) const {
    if (_byName.empty()) return;
    const Slot& slot = _byName[iHash & (_byName.size() - 1)];
    if (slot.hash != iHash || !slot.entity) return;
    // The entity's name, then the link to its path element.
    const char* entity = reinterpret_cast<const char*>(slot.entity);
    __builtin_prefetch(entity);
    __builtin_prefetch(entity + sizeof(Entity) - 1);
  }
  Entity& AddChild(const std::string& iName);
  const std::vector<Entity*>& Children() const { return _children; }

 private:
  Document& _document;
  Entity* _parent;
  std::string _name;
  // The children by name: open addressing over the name's hash, so that a
  // lookup among many children touches one slot and the child itself.
  struct Slot {
    std::size_t hash = 0;
    Entity* entity = nullptr;
  };
  std::vector<Entity*> _children;  // owned by the document
  std::vector<Slot, LargeTableAllocator<Slot>>
      _byName;  // empty, or a power of two at most half full
  // The path element of this entity's chain while one lives, shared by all
  // who ask for it (VELPathElement::Of).
  friend class ::VELPathElement;
  friend class Document;
  mutable VELPathElement* _path = nullptr;
};

// What a document holds: its name, its kind (which names its editor class,
// "VEL<kind>Editor") and its entities as chains of names below the root. A
// document read from a file has the SHA-256 of the file's bytes (lowercase
// hexadecimal), which tells two participants' copies apart, and the file as
// this participant read it; one defined by a script has neither.
struct DocumentDefinition {
  std::string name;
  std::string kind;
  std::vector<std::string> entities;
  std::string digest = {};
  std::string file = {};
};

// Whether a name or a definition is good, or why not (bad input). An entity
// given twice is refused: two siblings of the same name cannot be told apart.
Status CheckEntityName(std::string_view iName);
Status CheckDefinition(const DocumentDefinition& iDefinition);

class Document {
 public:
  explicit Document(const DocumentDefinition& iDefinition);
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;
  // Defined with the path element: an entity's own path that outlives the
  // document keeps its chain.
  ~Document();

  const std::string& Name() const { return _entities.front().Name(); }
  const std::string& Kind() const { return _kind; }
  Entity& Root() { return _entities.front(); }
  // The entity with that identifier ("Doc/Body/Pad"), or null.
  Entity* Resolve(std::string_view iIdentifier);
  // The chain from the root to the entity.
  static std::vector<const Entity*> ChainTo(const Entity& iEntity);
  std::size_t EntityCount() const { return _entities.size(); }

 private:
  friend class Entity;
  std::string _kind;
  // Every entity, the root first. The document owns them side by side, so
  // that neither building nor destroying a tree of any depth recurses.
  std::deque<Entity> _entities;
};

// Definitions that every participant of a process may open.
class DocumentLibrary {
 public:
  // Bad input, with the reason, when the definition is bad.
  Status Define(DocumentDefinition iDefinition);
  const DocumentDefinition* Find(std::string_view iName) const;
  std::vector<std::string> Names() const;

  // Reads one document file. Format: "document NAME KIND" on the first line
  // that is not blank or a comment (#), then one entity chain per line.
  // Bad input "FILE:LINE: reason" for a bad line, a failure "FILE: cannot be
  // read".
  Status LoadFile(const std::filesystem::path& iFile);
  // Every *.veldoc of the folder, in name order, up to the first that fails.
  Status LoadDirectory(const std::filesystem::path& iFolder);

 private:
  std::map<std::string, DocumentDefinition, std::less<>> _definitions;
};

}  // namespace vel
