// How the baselines find a path's entities in the receiver's open documents,
// as the streamer does: the document root looked up once for a run of paths
// of one document, then one child by name per step.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "vel/frame/Document.h"
#include "vel/frame/Participant.h"

namespace bench {

class Resolver {
 public:
  explicit Resolver(vel::Participant& iReceiver) : _receiver(iReceiver) {}

  // The entity of an identifier ("Doc/Body/Pad") and, when oChain is given,
  // its chain from the root; null when an entity is missing. The identifier's
  // root name is kept: the text must outlive the resolver.
  const vel::Entity* Resolve(std::string_view iIdentifier,
                             std::vector<const vel::Entity*>* oChain = nullptr) {
    const std::size_t slash = iIdentifier.find('/');
    const std::string_view rootName = iIdentifier.substr(0, slash);
    if (!_root || rootName != _rootName) {
      _rootName = rootName;
      _root = _receiver.ResolveOpenEntity(rootName);
    }
    if (oChain) oChain->clear();
    const vel::Entity* entity = _root;
    if (entity && oChain) oChain->push_back(entity);
    std::string_view rest = slash == std::string_view::npos ? "" : iIdentifier.substr(slash + 1);
    while (entity && !rest.empty()) {
      const std::size_t next = rest.find('/');
      entity = entity->FindChild(rest.substr(0, next));
      if (entity && oChain) oChain->push_back(entity);
      rest = next == std::string_view::npos ? "" : rest.substr(next + 1);
    }
    return entity;
  }

 private:
  vel::Participant& _receiver;
  std::string_view _rootName;
  const vel::Entity* _root = nullptr;
};

// A hand-written message of identifiers: their count, then each behind its
// length, four bytes little-endian apiece.
inline void AppendU32(std::string& ioBytes, std::uint32_t iValue) {
  const char bytes[4] = {static_cast<char>(iValue), static_cast<char>(iValue >> 8),
                         static_cast<char>(iValue >> 16), static_cast<char>(iValue >> 24)};
  ioBytes.append(bytes, 4);
}

inline std::string IdentifierMessage(const std::vector<std::string>& iIdentifiers) {
  std::string bytes;
  AppendU32(bytes, static_cast<std::uint32_t>(iIdentifiers.size()));
  for (const std::string& identifier : iIdentifiers) {
    AppendU32(bytes, static_cast<std::uint32_t>(identifier.size()));
    bytes += identifier;
  }
  return bytes;
}

// Reads such a message, every length checked against the bytes left: calls
// iEach(count) once, then iEach(identifier) for each; false when malformed.
template <class OnCount, class OnIdentifier>
bool ReadIdentifierMessage(std::string_view iBytes, OnCount&& iCount, OnIdentifier&& iEach) {
  const auto u32 = [&iBytes](std::uint32_t& oValue) {
    if (iBytes.size() < 4) return false;
    std::memcpy(&oValue, iBytes.data(), 4);
    iBytes.remove_prefix(4);
    return true;
  };
  std::uint32_t count = 0;
  if (!u32(count) || count > iBytes.size() / 4) return false;
  iCount(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t length = 0;
    if (!u32(length) || length > iBytes.size()) return false;
    iEach(iBytes.substr(0, length));
    iBytes.remove_prefix(length);
  }
  return iBytes.empty();
}

}  // namespace bench
