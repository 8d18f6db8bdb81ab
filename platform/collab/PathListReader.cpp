#include "collab/PathListReader.h"

#include "vel/frame/Document.h"

namespace vel::detail {

namespace {

// The leaf's name when the leaf is a child of the entity before it.
const PathListReader::Name* ChildLeaf(const PathListReader::Path& iPath) {
  if (iPath.count == 0 || iPath.count > PathListReader::kNames) return nullptr;
  const PathListReader::Name& leaf = iPath.names[iPath.count - 1];
  return leaf.link == wire::kChild ? &leaf : nullptr;
}

}  // namespace

const PathListReader::Path* PathListReader::Next(const Entity* iParent) {
  for (; _parsed < _count && _parsed < _read + kAhead; ++_parsed)
    if (!Parse(_ahead[_parsed % kAhead], iParent)) return nullptr;
  // Halfway ahead, the leaf's slot has been loaded meanwhile.
  if (iParent && _read + kAhead / 2 < _parsed)
    if (const Name* leaf = ChildLeaf(_ahead[(_read + kAhead / 2) % kAhead]))
      iParent->PrefetchChildEntity(leaf->hash);
  return &_ahead[_read++ % kAhead];
}

bool PathListReader::Parse(Path& oPath, const Entity* iParent) {
  oPath.start = _at;
  oPath.count = 0;
  const bool wellFormed =
      _bytes.PathBody(_at, oPath.withheld, [&oPath](std::uint8_t iLink, std::string_view iText) {
        if (oPath.count < kNames) oPath.names[oPath.count] = {iLink, iText, 0};
        ++oPath.count;
      });
  if (!wellFormed) return false;
  // The leaf's name is hashed here, once; the names above it mostly repeat
  // those of the path before, and are hashed only when they do not.
  if (const Name* leaf = ChildLeaf(oPath)) {
    oPath.names[oPath.count - 1].hash = Entity::NameHash(leaf->text);
    if (iParent) iParent->PrefetchChild(oPath.names[oPath.count - 1].hash);
  }
  return true;
}

}  // namespace vel::detail
