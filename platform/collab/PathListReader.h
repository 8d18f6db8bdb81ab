// The path bodies of a list read in order, each parsed once, some paths ahead
// of the one being resolved: the names of a path ahead are hashed as it is
// parsed, and the look-ups that its leaf will make are started, first where
// the leaf's slot is, then, once that is loaded, the entity it holds. Among
// many children a leaf's look-up waits for memory; so it does not wait.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "collab/WireBytes.h"

namespace vel {
class Entity;
}

namespace vel::detail {

class PathListReader {
 public:
  // The names kept of a path; a longer path is parsed again to be resolved.
  static constexpr std::size_t kNames = 4;
  struct Name {
    std::uint8_t link = 0;
    std::string_view text;
    std::size_t hash = 0;  // of the name of a child that is the leaf
  };
  struct Path {
    std::size_t start = 0;  // where its body starts
    bool withheld = false;
    std::uint32_t count = 0;  // its entities
    std::array<Name, kNames> names{};
  };

  // iCount bodies from iAt on.
  PathListReader(const WireBytes& iBytes, std::size_t iAt, std::uint32_t iCount)
      : _bytes(iBytes), _at(iAt), _count(iCount) {}

  // The next path, good until the next call, or null when a body is
  // malformed. iParent: the entity where the leaves ahead are likely looked
  // up (the parent of the leaf resolved last), or null.
  const Path* Next(const Entity* iParent);
  // Where the bodies parsed so far end: the end of the list once all are read.
  std::size_t End() const { return _at; }

 private:
  static constexpr std::uint32_t kAhead = 16;
  bool Parse(Path& oPath, const Entity* iParent);

  const WireBytes& _bytes;
  std::size_t _at;
  std::uint32_t _count;
  std::uint32_t _parsed = 0;
  std::uint32_t _read = 0;
  std::array<Path, kAhead> _ahead{};
};

}  // namespace vel::detail
