// FlatBuffers on the wire: one string per path (its identifier), the builder
// kept and cleared for each message, the verifier run on every message
// received; the identifiers resolved and made into path elements as the
// streamer does (ListResolution.h).
#pragma once

#include <flatbuffers/flatbuffers.h>

#include <string_view>
#include <vector>

#include "ListResolution.h"
#include "WireEnds.h"
#include "paths_generated.h"

namespace bench {

class FlatBuffersWire {
 public:
  std::string_view Encode(Ends& iEnds) {
    _builder.Clear();
    _offsets.clear();
    _offsets.reserve(static_cast<std::size_t>(iEnds.paths.Size()));
    for (const VELPathElement* path : iEnds.paths)
      _offsets.push_back(_builder.CreateString(path->Leaf()->Identifier()));
    _builder.Finish(velbench::fb::CreatePathList(_builder, _builder.CreateVector(_offsets)));
    return {reinterpret_cast<const char*>(_builder.GetBufferPointer()), _builder.GetSize()};
  }
  bool Decode(Ends& iEnds, std::string_view iBytes, VELListPtrVELPathElement& oPaths) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(iBytes.data());
    flatbuffers::Verifier verifier(bytes, iBytes.size());
    if (!velbench::fb::VerifyPathListBuffer(verifier)) return false;
    const Paths paths{velbench::fb::GetPathList(bytes)->paths()};
    if (!paths.list) return false;
    std::size_t at = 0;
    return _made.Decode(iEnds.receiver, paths, at, paths.list->size(), oPaths);
  }

 private:
  struct Paths {
    const flatbuffers::Vector<flatbuffers::Offset<flatbuffers::String>>* list;
    bool Identifier(std::size_t& ioAt, std::string_view& oText) const {
      oText = list->Get(static_cast<flatbuffers::uoffset_t>(ioAt++))->string_view();
      return true;
    }
  };

  flatbuffers::FlatBufferBuilder _builder{std::size_t{4} << 20};
  std::vector<flatbuffers::Offset<flatbuffers::String>> _offsets;
  MadePaths _made;
};

}  // namespace bench
