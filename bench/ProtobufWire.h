// Protocol buffers on the wire: a flat schema (one bytes field per path, its
// identifier), the messages on an arena that starts in a block kept from one
// message to the next; the identifiers resolved and made into path elements
// as the streamer does (ListResolution.h).
#pragma once

#include <google/protobuf/arena.h>

#include <memory>
#include <string>
#include <string_view>

#include "ListResolution.h"
#include "WireEnds.h"
#include "paths.pb.h"

namespace bench {

class ProtobufWire {
 public:
  std::string_view Encode(Ends& iEnds) {
    google::protobuf::Arena arena(Options());
    auto* list = google::protobuf::Arena::CreateMessage<velbench::PathList>(&arena);
    list->mutable_paths()->Reserve(iEnds.paths.Size());
    for (const VELPathElement* path : iEnds.paths) list->add_paths(path->Leaf()->Identifier());
    _bytes.resize(list->ByteSizeLong());
    list->SerializeWithCachedSizesToArray(reinterpret_cast<std::uint8_t*>(_bytes.data()));
    return _bytes;
  }
  bool Decode(Ends& iEnds, std::string_view iBytes, VELListPtrVELPathElement& oPaths) {
    google::protobuf::Arena arena(Options());
    auto* list = google::protobuf::Arena::CreateMessage<velbench::PathList>(&arena);
    if (!list->ParseFromArray(iBytes.data(), static_cast<int>(iBytes.size()))) return false;
    const Paths paths{list};
    std::size_t at = 0;
    return _made.Decode(iEnds.receiver, paths, at, static_cast<std::uint32_t>(list->paths_size()),
                        oPaths);
  }

 private:
  struct Paths {
    const velbench::PathList* list;
    bool Identifier(std::size_t& ioAt, std::string_view& oText) const {
      oText = list->paths(static_cast<int>(ioAt++));
      return true;
    }
  };

  // The arena starts in a block kept for every message: a message of this
  // size then allocates little besides.
  google::protobuf::ArenaOptions Options() {
    google::protobuf::ArenaOptions options;
    options.initial_block = _block.get();
    options.initial_block_size = kBlock;
    return options;
  }
  static constexpr std::size_t kBlock = std::size_t{16} << 20;
  std::unique_ptr<char[]> _block = std::make_unique<char[]>(kBlock);
  std::string _bytes;
  MadePaths _made;
};

}  // namespace bench
