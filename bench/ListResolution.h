// What the baselines share with the streamer: a list's identifiers resolved in
// the receiver's open documents by the platform's own list read
// (collab/PathListReader.h: the leaves hashed and their look-ups started some
// paths ahead, the document root looked up once for a run of paths, what a
// path shares with the path before taken from it), and the path elements made
// as the streamer makes them (frame/PathElementBlocks.h: in blocks, the
// entity's own path element when one lives). Only the format differs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "collab/PathListReader.h"
#include "collab/Wire.h"
#include "frame/PathElementBlocks.h"
#include "vel/VELList.h"
#include "vel/VELPathElement.h"
#include "vel/VELVar.h"
#include "vel/frame/Participant.h"

namespace bench {

// A format's identifiers ("Doc/Body/Pad") as path bodies for the list read:
// Format::Identifier(ioAt, oText) gives the identifier at ioAt (an index or a
// byte offset, as the format has it) and moves past it, or answers false.
// The root comes as a full identifier, every other name as a child's.
template <class Format>
class IdentifierBodies {
 public:
  explicit IdentifierBodies(const Format& iFormat) : _format(iFormat) {}

  template <class OnEntity>
  bool PathBody(std::size_t& ioAt, bool& oWithheld, OnEntity&& iEntity) const {
    std::string_view rest;
    if (!_format.Identifier(ioAt, rest)) return false;
    oWithheld = false;
    std::uint8_t link = vel::wire::kIdentifier;
    while (true) {
      const std::size_t slash = rest.find('/');
      const std::string_view name = rest.substr(0, slash);
      // An empty name is refused, as the wire refuses it.
      if (name.empty()) return false;
      iEntity(link, name);
      if (slash == std::string_view::npos) return true;
      rest.remove_prefix(slash + 1);
      link = vel::wire::kChild;
    }
  }

 private:
  const Format& _format;
};

// Reads iCount identifiers of the format from ioAt on, which moves past them,
// and resolves each. iOnPath(chain, entityPath) takes each resolved path,
// told whether it is an entity's path, and answers false to stop. False when
// the list is malformed or was stopped.
template <class Format, class OnPath>
bool ResolveIdentifiers(vel::Participant& iReceiver, const Format& iFormat, std::size_t& ioAt,
                        std::uint32_t iCount, std::vector<const vel::Entity*>& ioChain,
                        OnPath&& iOnPath) {
  const IdentifierBodies<Format> bodies(iFormat);
  long unresolved = 0;
  return vel::detail::ResolvePathList(bodies, ioAt, iCount, &iReceiver, ioChain, unresolved,
                                      std::forward<OnPath>(iOnPath)) ==
         vel::detail::ListRead::kDone;
}

// The path elements a baseline's decode makes, held as the streamer holds its
// own: until the next decode, or the end of the holder.
class MadePaths {
 public:
  // Resolves iCount identifiers from ioAt on into path elements of
  // iReceiver's documents, appended to oPaths; a path that does not resolve
  // is left out, as the streamer leaves it out.
  template <class Format>
  bool Decode(vel::Participant& iReceiver, const Format& iFormat, std::size_t& ioAt,
              std::uint32_t iCount, VELListPtrVELPathElement& oPaths) {
    _made.clear();
    _made.reserve(iCount);
    vel::detail::PathElementBlocks room(iCount);
    const bool read = ResolveIdentifiers(
        iReceiver, iFormat, ioAt, iCount, _chain,
        [&](const std::vector<const vel::Entity*>& iChain, bool iEntityPath) {
          VELVar<VELPathElement> made(VELPathElement::Of(iChain, iEntityPath, room));
          if (!made) return false;
          _made.push_back(std::move(made));
          return true;
        });
    if (!read) {
      _made.clear();
      return false;
    }
    oPaths.Reserve(oPaths.Size() + static_cast<int>(_made.size()));
    for (const VELVar<VELPathElement>& made : _made) oPaths.Append(made.Get());
    return true;
  }

 private:
  std::vector<VELVar<VELPathElement>> _made;
  std::vector<const vel::Entity*> _chain;
};

}  // namespace bench
