// A list of 100,000 paths through the wire: encoded on the sender and decoded
// on the receiver into path elements of the receiver's own documents, as a
// selection message does. Ours is the streamer; the baselines are what a user
// would pick instead, each used as it is meant to be used for speed:
//   protocol buffers  a flat schema (one bytes field per path), messages on
//                     an arena whose first block is kept from one message to
//                     the next
//   FlatBuffers       one string per path, the builder kept and cleared, the
//                     verifier run on every message received
// Both send each path's identifier and resolve it as the streamer resolves
// (Resolver.h), making the same path elements.
#include <benchmark/benchmark.h>
#include <flatbuffers/flatbuffers.h>
#include <google/protobuf/arena.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BenchCommon.h"
#include "Resolver.h"
#include "paths.pb.h"
#include "paths_generated.h"
#include "vel/VELIBBStreamer.h"
#include "vel/VELcoMessengerAdapter.h"
#include "vel/frame/Document.h"
#include "vel/frame/Participant.h"

namespace {

using vel::CurrentParticipantScope;
using vel::Participant;

constexpr int kPaths = 100000;

// A sender and a receiver with "Big" open and shared, and the sender's
// paths to every feature.
struct Ends {
  Ends()
      : sender("sender", bench::BigLibrary(kPaths)),
        receiver("receiver", bench::BigLibrary(kPaths)) {
    bench::Quiet();
    bench::OpenBig(sender);
    bench::OpenBig(receiver);
    CurrentParticipantScope scope(&sender);
    paths = bench::BigPaths(0, kPaths, kPaths);
  }
  Ends(const Ends&) = delete;
  Ends& operator=(const Ends&) = delete;
  ~Ends() { bench::Release(paths); }

  Participant sender;
  Participant receiver;
  VELListPtrVELPathElement paths;
};

Ends& TheEnds() {
  static auto* ends = new Ends();
  return *ends;
}

// Whether the receiver's paths address the features the sender's did.
bool SamePaths(const VELListPtrVELPathElement& iSent, const VELListPtrVELPathElement& iReceived) {
  if (iSent.Size() != iReceived.Size()) return false;
  for (int i = 1; i <= iSent.Size(); ++i)
    if (iSent[i]->Identifier() != iReceived[i]->Identifier()) return false;
  return true;
}

// The streamer, as the messengers use it: a streamer per message; the path
// elements read live as long as the streamer that read them.
class StreamerWire {
 public:
  std::string_view Encode(Ends& iEnds) {
    CurrentParticipantScope scope(&iEnds.sender);
    VELcoMessengerAdapter::GetAStreamer(_out);
    _out->BeginStream();
    VELcoMessengerAdapter::StreamIdentifiableEntityPathList(_out.Get(), iEnds.paths, 0);
    int length = 0;
    const char* buffer = _out->EndStream(length);
    return {buffer, static_cast<std::size_t>(length)};
  }
  bool Decode(Ends& iEnds, std::string_view iBytes, VELListPtrVELPathElement& oPaths) {
    CurrentParticipantScope scope(&iEnds.receiver);
    VELcoMessengerAdapter::GetAStreamer(_in);
    _in->BeginUnstream(iBytes.data(), static_cast<int>(iBytes.size()));
    VELRTCMsgVersionInfo version;
    const HRESULT read =
        VELcoMessengerAdapter::UnstreamIdentifiableEntityPathList(_in.Get(), version, oPaths, 0);
    return SUCCEEDED(read) && SUCCEEDED(_in->EndUnstream());
  }

 private:
  VELIBBStreamer_var _out;
  VELIBBStreamer_var _in;
};

// The path elements a baseline made, released with it or at its next decode.
class MadePaths {
 public:
  MadePaths() = default;
  MadePaths(const MadePaths&) = delete;
  MadePaths& operator=(const MadePaths&) = delete;
  ~MadePaths() { bench::Release(_paths); }

  // Starts a decode into oPaths from iReceiver's documents.
  void Begin(Participant& iReceiver, VELListPtrVELPathElement& oPaths, std::size_t iCount) {
    bench::Release(_paths);
    _paths.Reserve(static_cast<int>(iCount));
    _resolver.emplace(iReceiver);
    _into = &oPaths;
    _into->Reserve(static_cast<int>(iCount));
  }
  // A path that does not resolve is left out, as the streamer leaves it out.
  void Add(std::string_view iIdentifier) {
    if (!_resolver->Resolve(iIdentifier, &_chain)) return;
    VELPathElement* path = VELPathElement::Of(_chain);
    _paths.Append(path);
    _into->Append(path);
  }

 private:
  VELListPtrVELPathElement _paths;
  std::optional<bench::Resolver> _resolver;
  std::vector<const vel::Entity*> _chain;
  VELListPtrVELPathElement* _into = nullptr;
};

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
    _made.Begin(iEnds.receiver, oPaths, static_cast<std::size_t>(list->paths_size()));
    for (const std::string& identifier : list->paths()) _made.Add(identifier);
    return true;
  }

 private:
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
    const auto* paths = velbench::fb::GetPathList(bytes)->paths();
    if (!paths) return false;
    _made.Begin(iEnds.receiver, oPaths, paths->size());
    for (const flatbuffers::String* identifier : *paths) _made.Add(identifier->string_view());
    return true;
  }

 private:
  flatbuffers::FlatBufferBuilder _builder{std::size_t{4} << 20};
  std::vector<flatbuffers::Offset<flatbuffers::String>> _offsets;
  MadePaths _made;
};

// Checked once after the timed loop: the receiver got the sender's paths.
template <class Wire>
void Check(benchmark::State& ioState, Wire& ioWire, Ends& iEnds) {
  VELListPtrVELPathElement received;
  const std::string bytes(ioWire.Encode(iEnds));
  if (!ioWire.Decode(iEnds, bytes, received) || !SamePaths(iEnds.paths, received))
    ioState.SkipWithError("the receiver did not get the sender's paths");
  ioState.counters["bytes"] = static_cast<double>(bytes.size());
  bench::PerElement(ioState, kPaths);
}

template <class Wire>
void BM_EncodeDecode(benchmark::State& ioState) {
  Ends& ends = TheEnds();
  Wire wire;
  for (auto _ : ioState) {
    VELListPtrVELPathElement received;
    wire.Decode(ends, wire.Encode(ends), received);
    benchmark::DoNotOptimize(received.Size());
  }
  Check(ioState, wire, ends);
}

template <class Wire>
void BM_Encode(benchmark::State& ioState) {
  Ends& ends = TheEnds();
  Wire wire;
  for (auto _ : ioState) benchmark::DoNotOptimize(wire.Encode(ends).data());
  Check(ioState, wire, ends);
}

template <class Wire>
void BM_Decode(benchmark::State& ioState) {
  Ends& ends = TheEnds();
  Wire wire;
  const std::string bytes(wire.Encode(ends));
  for (auto _ : ioState) {
    VELListPtrVELPathElement received;
    wire.Decode(ends, bytes, received);
    benchmark::DoNotOptimize(received.Size());
  }
  Check(ioState, wire, ends);
}

template <class Wire>
bool Register(const std::string& iName) {
  benchmark::RegisterBenchmark(("BM_" + iName + "EncodeDecode").c_str(), &BM_EncodeDecode<Wire>)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark(("BM_" + iName + "Encode").c_str(), &BM_Encode<Wire>)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark(("BM_" + iName + "Decode").c_str(), &BM_Decode<Wire>)
      ->Unit(benchmark::kMicrosecond);
  return true;
}

const bool registered = Register<StreamerWire>("Streamer") && Register<ProtobufWire>("Protobuf") &&
                        Register<FlatBuffersWire>("FlatBuffers");

}  // namespace

BENCHMARK_MAIN();
