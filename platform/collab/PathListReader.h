// The paths of a list read and resolved in the receiver's open documents, in
// one pass, whatever encoding carried them. Each body is parsed once, some
// paths ahead of the one being resolved: the leaf's name of a path ahead is
// hashed as it is parsed, and the look-up it will make is started, first
// where the leaf's slot is, then, once that is loaded, the entity it holds.
// Among many children a leaf's look-up waits for memory; so it does not wait.
// What a path shares with the path before it, from its start on, is taken
// from that one.
//
// Bodies is the encoding: it has
//   template <class OnEntity>
//   bool PathBody(std::size_t& ioAt, bool& oWithheld, OnEntity&& iEntity) const;
// which hands each entity of the body at ioAt to iEntity(link, text) (link
// wire::kIdentifier for a full identifier, wire::kChild for the name of a
// child of the entity before) and moves ioAt past it, or answers false when
// the body is malformed. The streamer's wire is one (WireBytes); a benchmark's
// baseline format is another, so that both resolve alike.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "collab/Wire.h"
#include "frame/ShortNames.h"
#include "vel/frame/Document.h"
#include "vel/frame/Participant.h"

namespace vel::detail {

// The names kept of a path; a longer path is parsed again to be resolved.
inline constexpr std::size_t kListedNames = 4;

struct ListedName {
  std::uint8_t link = 0;
  std::string_view text;
  std::size_t hash = 0;  // of the name of a child that is the leaf
};

struct ListedPath {
  std::size_t start = 0;  // where its body starts
  bool withheld = false;
  std::uint32_t count = 0;  // its entities
  std::array<ListedName, kListedNames> names{};

  // The leaf's name when the leaf is a child of the entity before it.
  const ListedName* ChildLeaf() const {
    if (count == 0 || count > kListedNames) return nullptr;
    const ListedName& leaf = names[count - 1];
    return leaf.link == wire::kChild ? &leaf : nullptr;
  }
};

template <class Bodies>
class PathListReader {
 public:
  // iCount bodies from iAt on.
  PathListReader(const Bodies& iBodies, std::size_t iAt, std::uint32_t iCount)
      : _bodies(iBodies), _at(iAt), _count(iCount) {}

  // The next path, good until the next call, or null when a body is
  // malformed. iParent: the entity where the leaves ahead are likely looked
  // up (the parent of the leaf resolved last), or null.
  const ListedPath* Next(const Entity* iParent) {
    for (; _parsed < _count && _parsed < _read + kAhead; ++_parsed)
      if (!Parse(_ahead[_parsed % kAhead], iParent)) return nullptr;
    // Halfway ahead, the leaf's slot has been loaded meanwhile.
    if (iParent && _read + kAhead / 2 < _parsed)
      if (const ListedName* leaf = _ahead[(_read + kAhead / 2) % kAhead].ChildLeaf())
        iParent->PrefetchChildEntity(leaf->hash);
    return &_ahead[_read++ % kAhead];
  }
  // Where the bodies parsed so far end: the end of the list once all are read.
  std::size_t End() const { return _at; }

 private:
  static constexpr std::uint32_t kAhead = 16;

  bool Parse(ListedPath& oPath, const Entity* iParent) {
    oPath.start = _at;
    oPath.count = 0;
    const bool wellFormed =
        _bodies.PathBody(_at, oPath.withheld, [&oPath](std::uint8_t iLink, std::string_view iText) {
          // The hash is the leaf's alone, made below.
          if (oPath.count < kListedNames) {
            oPath.names[oPath.count].link = iLink;
            oPath.names[oPath.count].text = iText;
          }
          ++oPath.count;
        });
    if (!wellFormed) return false;
    // The leaf's name is hashed here, once; the names above it mostly repeat
    // those of the path before, and are hashed only when they do not.
    if (oPath.ChildLeaf()) {
      ListedName& leaf = oPath.names[oPath.count - 1];
      leaf.hash = Entity::NameHash(leaf.text);
      if (iParent) iParent->PrefetchChild(leaf.hash);
    }
    return true;
  }

  const Bodies& _bodies;
  std::size_t _at;
  std::uint32_t _count;
  std::uint32_t _parsed = 0;
  std::uint32_t _read = 0;
  std::array<ListedPath, kAhead> _ahead{};
};

// The last full identifier resolved, and what it gave: the paths of a list
// mostly start at the same document root.
struct ResolvedIdentifier {
  std::string_view text;
  const Entity* entity = nullptr;
  bool known = false;

  const Entity* Resolve(Participant& iReceiver, std::string_view iText) {
    if (!known || !SameShortText(text, iText))
      *this = {iText, iReceiver.ResolveOpenEntity(iText), true};
    return entity;
  }
};

// Whether the entity continues an entity's path: the first of the chain a
// root, each next one a child of the one before (which a child's name is).
inline bool ContinuesPath(bool iPathSoFar, std::uint8_t iLink, const Entity* iEntity,
                          const Entity* iBefore) {
  if (!iBefore) return iEntity->Parent() == nullptr;
  return iPathSoFar && (iLink == wire::kChild || iEntity->Parent() == iBefore);
}

// Reads and resolves the body at ioAt into oChain; oResolved is false when
// an entity is missing or the path was withheld (oChain is then empty).
// oEntityPath tells whether the chain is an entity's path. False when the
// body is malformed.
template <class Bodies>
bool ResolvePathBody(const Bodies& iBodies, std::size_t& ioAt, Participant* iReceiver,
                     std::vector<const Entity*>& oChain, bool& oResolved, bool& oEntityPath,
                     ResolvedIdentifier* ioLast = nullptr) {
  oChain.clear();
  oResolved = iReceiver != nullptr;
  oEntityPath = false;
  bool withheld = false;
  const auto resolve = [&](std::string_view iText) -> const Entity* {
    return ioLast ? ioLast->Resolve(*iReceiver, iText) : iReceiver->ResolveOpenEntity(iText);
  };
  const bool wellFormed =
      iBodies.PathBody(ioAt, withheld, [&](std::uint8_t iLink, std::string_view iText) {
        if (!oResolved) return;
        const Entity* before = oChain.empty() ? nullptr : oChain.back();
        const Entity* entity = iLink == wire::kChild ? before->FindChild(iText) : resolve(iText);
        if (entity) {
          oEntityPath = ContinuesPath(oEntityPath, iLink, entity, before);
          oChain.push_back(entity);
        } else {
          oResolved = false;
        }
      });
  if (withheld) oResolved = false;
  if (!oResolved) {
    oChain.clear();
    oEntityPath = false;
  }
  return wellFormed;
}

// The names and entities of the path resolved last: the paths of a list
// mostly share all but their leaf.
struct PreviousPath {
  std::array<ListedName, kListedNames> names{};
  std::array<const Entity*, kListedNames> entities{};
  // Whether the chain up to each entity is an entity's path.
  std::array<bool, kListedNames> paths{};
  std::uint32_t count = 0;  // the names resolved

  // Resolves the names of a path kept whole by the reader into ioChain;
  // false when an entity is missing. What repeats this path, from the start
  // on, is taken from it; the rest becomes it. oEntityPath tells whether the
  // chain is an entity's path.
  template <class ResolveIdentifier>
  bool Resolve(const ListedPath& iPath, std::vector<const Entity*>& ioChain, bool& oEntityPath,
               ResolveIdentifier&& iResolve) {
    std::uint32_t k = 0;
    for (; k < iPath.count && k < count; ++k) {
      const ListedName& name = iPath.names[k];
      if (name.link != names[k].link || !SameShortText(name.text, names[k].text)) break;
      ioChain.push_back(entities[k]);
    }
    count = k;
    for (; k < iPath.count; ++k) {
      const ListedName& name = iPath.names[k];
      const bool leaf = k + 1 == iPath.count;
      const Entity* before = k == 0 ? nullptr : ioChain.back();
      const Entity* entity = name.link != wire::kChild ? iResolve(name.text)
                             : leaf                    ? before->FindChild(name.text, name.hash)
                                                       : before->FindChild(name.text);
      if (!entity) return false;
      ioChain.push_back(entity);
      names[k] = name;
      entities[k] = entity;
      paths[k] = ContinuesPath(k > 0 && paths[k - 1], name.link, entity, before);
      count = k + 1;
    }
    oEntityPath = iPath.count > 0 && paths[iPath.count - 1];
    return true;
  }
};

enum class ListRead { kDone, kMalformed, kRefused };

// Reads iCount path bodies from ioAt on and resolves each in iReceiver's
// open documents: iOnPath(chain, entityPath) takes each resolved path, told
// whether it is an entity's path, and answers false when it cannot (no
// memory). A path withheld or that does not resolve is
// counted in ioUnresolved. ioAt moves past the list once it is read whole.
// ioChain is the caller's room for a chain.
template <class Bodies, class OnPath>
ListRead ResolvePathList(const Bodies& iBodies, std::size_t& ioAt, std::uint32_t iCount,
                         Participant* iReceiver, std::vector<const Entity*>& ioChain,
                         long& ioUnresolved, OnPath&& iOnPath) {
  PathListReader<Bodies> reader(iBodies, ioAt, iCount);
  ResolvedIdentifier last;
  const auto resolve = [&](std::string_view iText) { return last.Resolve(*iReceiver, iText); };
  // Where the next leaves are likely looked up: the parent of the last leaf
  // resolved, when it has children enough for a look-up to wait for memory.
  constexpr std::size_t kManyChildren = 4096;
  const Entity* parent = nullptr;
  PreviousPath previous;
  for (std::uint32_t i = 0; i < iCount; ++i) {
    const ListedPath* path = reader.Next(parent);
    if (!path) return ListRead::kMalformed;
    ioChain.clear();
    bool resolved = iReceiver != nullptr && !path->withheld;
    bool entityPath = false;
    if (resolved && path->count > kListedNames) {
      std::size_t again = path->start;
      ResolvePathBody(iBodies, again, iReceiver, ioChain, resolved, entityPath, &last);
    } else if (resolved) {
      resolved = previous.Resolve(*path, ioChain, entityPath, resolve);
    }
    if (!resolved) {
      ++ioUnresolved;
      continue;
    }
    if (ioChain.size() >= 2) {
      const Entity* above = ioChain[ioChain.size() - 2];
      parent = above->Children().size() >= kManyChildren ? above : nullptr;
    }
    if (!iOnPath(static_cast<const std::vector<const Entity*>&>(ioChain), entityPath))
      return ListRead::kRefused;
  }
  ioAt = reader.End();
  return ListRead::kDone;
}

}  // namespace vel::detail
