// Cap'n Proto on the wire: one text per path (its identifier), the message
// built in a first segment kept from one message to the next (the builder
// zeroes what it used), written flat into a buffer kept likewise, and read in
// place, every pointer checked as it is followed; the identifiers resolved
// and made into path elements as the streamer does (ListResolution.h).
#pragma once

#include <capnp/message.h>
#include <capnp/serialize.h>
#include <kj/io.h>

#include <cstring>
#include <string_view>
#include <vector>

#include "ListResolution.h"
#include "WireEnds.h"
#include "paths.capnp.h"

namespace bench {

class CapnpWire {
 public:
  std::string_view Encode(Ends& iEnds) {
    capnp::MallocMessageBuilder builder(
        kj::ArrayPtr<capnp::word>(_segment.data(), _segment.size()));
    auto paths = builder.initRoot<velbench::cp::PathList>().initPaths(
        static_cast<unsigned>(iEnds.paths.Size()));
    unsigned at = 0;
    for (const VELPathElement* path : iEnds.paths) {
      const std::string identifier = path->Leaf()->Identifier();
      paths.set(at++, capnp::Text::Reader(identifier.data(), identifier.size()));
    }
    const std::size_t words = capnp::computeSerializedSizeInWords(builder);
    if (_bytes.size() < words) _bytes.resize(words);
    kj::ArrayOutputStream out(kj::arrayPtr(reinterpret_cast<kj::byte*>(_bytes.data()),
                                           _bytes.size() * sizeof(capnp::word)));
    capnp::writeMessage(out, builder);
    return {reinterpret_cast<const char*>(_bytes.data()), words * sizeof(capnp::word)};
  }
  bool Decode(Ends& iEnds, std::string_view iBytes, VELListPtrVELPathElement& oPaths) {
    // Read in place when the bytes are aligned on words, as they arrive in a
    // buffer of words; copied otherwise.
    const capnp::word* words = reinterpret_cast<const capnp::word*>(iBytes.data());
    if (reinterpret_cast<std::uintptr_t>(iBytes.data()) % alignof(capnp::word) != 0 ||
        iBytes.size() % sizeof(capnp::word) != 0) {
      _aligned.resize((iBytes.size() + sizeof(capnp::word) - 1) / sizeof(capnp::word));
      std::memcpy(_aligned.data(), iBytes.data(), iBytes.size());
      words = _aligned.data();
    }
    try {
      capnp::ReaderOptions options;
      options.traversalLimitInWords = iBytes.size();
      capnp::FlatArrayMessageReader reader(
          kj::ArrayPtr<const capnp::word>(words, iBytes.size() / sizeof(capnp::word)), options);
      const Paths paths{reader.getRoot<velbench::cp::PathList>().getPaths()};
      std::size_t at = 0;
      return _made.Decode(iEnds.receiver, paths, at, paths.list.size(), oPaths);
    } catch (const kj::Exception&) {
      return false;
    }
  }

 private:
  struct Paths {
    capnp::List<capnp::Text>::Reader list;
    bool Identifier(std::size_t& ioAt, std::string_view& oText) const {
      const capnp::Text::Reader text = list[static_cast<unsigned>(ioAt++)];
      oText = {text.cStr(), text.size()};
      return true;
    }
  };

  // Room for a message of 100,000 paths in one segment.
  std::vector<capnp::word> _segment = std::vector<capnp::word>(std::size_t{1} << 19);
  std::vector<capnp::word> _bytes;
  std::vector<capnp::word> _aligned;
  MadePaths _made;
};

}  // namespace bench
