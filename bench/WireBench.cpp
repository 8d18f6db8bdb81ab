// A list of 100,000 paths through the wire: the streamer encodes it on the
// sender and decodes it on the receiver into path elements of the receiver's
// own documents, as a selection message does. Baselines: memcpy of the same
// bytes (the physical limit), and protocol buffers carrying the same paths to
// the same path elements.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "BenchCommon.h"
#include "paths.pb.h"
#include "vel/VELIBBStreamer.h"
#include "vel/VELcoMessengerAdapter.h"
#include "vel/run/Document.h"
#include "vel/run/Participant.h"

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

// The streamer's message, and its length.
std::string Encode(Ends& iEnds) {
  CurrentParticipantScope scope(&iEnds.sender);
  VELIBBStreamer_var streamer;
  VELcoMessengerAdapter::GetAStreamer(streamer);
  streamer->BeginStream();
  VELcoMessengerAdapter::StreamIdentifiableEntityPathList(streamer.Get(), iEnds.paths, 0);
  int length = 0;
  const char* buffer = streamer->EndStream(length);
  std::string bytes(buffer, static_cast<std::size_t>(length));
  streamer->ReleaseStreamBuffer();
  return bytes;
}

// Decodes on the receiver; the path elements live as long as the streamer.
bool Decode(Ends& iEnds, const char* iBytes, int iLength, bool iCheck) {
  CurrentParticipantScope scope(&iEnds.receiver);
  VELIBBStreamer_var streamer;
  VELcoMessengerAdapter::GetAStreamer(streamer);
  streamer->BeginUnstream(iBytes, iLength);
  VELListPtrVELPathElement list;
  VELRTCMsgVersionInfo version;
  const HRESULT read =
      VELcoMessengerAdapter::UnstreamIdentifiableEntityPathList(streamer.Get(), version, list, 0);
  const HRESULT end = streamer->EndUnstream();
  benchmark::DoNotOptimize(list.Size());
  return !iCheck || (SUCCEEDED(read) && SUCCEEDED(end) && SamePaths(iEnds.paths, list));
}

void BM_StreamerEncodeDecode(benchmark::State& ioState) {
  Ends& ends = TheEnds();
  std::size_t bytes = 0;
  for (auto _ : ioState) {
    CurrentParticipantScope scope(&ends.sender);
    VELIBBStreamer_var streamer;
    VELcoMessengerAdapter::GetAStreamer(streamer);
    streamer->BeginStream();
    VELcoMessengerAdapter::StreamIdentifiableEntityPathList(streamer.Get(), ends.paths, 0);
    int length = 0;
    const char* buffer = streamer->EndStream(length);
    Decode(ends, buffer, length, false);
    streamer->ReleaseStreamBuffer();
    bytes = static_cast<std::size_t>(length);
  }
  const std::string message = Encode(ends);
  if (!Decode(ends, message.data(), static_cast<int>(message.size()), true))
    ioState.SkipWithError("the receiver did not get the sender's paths");
  ioState.counters["bytes"] = static_cast<double>(bytes);
  bench::PerElement(ioState, kPaths);
}
BENCHMARK(BM_StreamerEncodeDecode)->Unit(benchmark::kMicrosecond);

void BM_StreamerEncode(benchmark::State& ioState) {
  Ends& ends = TheEnds();
  for (auto _ : ioState) benchmark::DoNotOptimize(Encode(ends));
  bench::PerElement(ioState, kPaths);
}
BENCHMARK(BM_StreamerEncode)->Unit(benchmark::kMicrosecond);

void BM_StreamerDecode(benchmark::State& ioState) {
  Ends& ends = TheEnds();
  const std::string message = Encode(ends);
  for (auto _ : ioState) Decode(ends, message.data(), static_cast<int>(message.size()), false);
  if (!Decode(ends, message.data(), static_cast<int>(message.size()), true))
    ioState.SkipWithError("the receiver did not get the sender's paths");
  bench::PerElement(ioState, kPaths);
}
BENCHMARK(BM_StreamerDecode)->Unit(benchmark::kMicrosecond);

// The physical limit: the message's bytes copied once.
void BM_Memcpy(benchmark::State& ioState) {
  const std::string message = Encode(TheEnds());
  std::unique_ptr<char[]> copy(new char[message.size()]);
  for (auto _ : ioState) {
    std::memcpy(copy.get(), message.data(), message.size());
    benchmark::ClobberMemory();
  }
  ioState.counters["bytes"] = static_cast<double>(message.size());
  bench::PerElement(ioState, kPaths);
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMicrosecond);

// Protocol buffers: the sender's paths into a message, serialized.
std::string ProtobufEncode(const VELListPtrVELPathElement& iPaths) {
  velbench::PathList list;
  list.mutable_paths()->Reserve(iPaths.Size());
  for (const VELPathElement* path : iPaths) {
    velbench::Path* out = list.add_paths();
    const vel::Entity* previous = nullptr;
    for (const vel::Entity* entity : path->Chain()) {
      if (previous)
        out->add_children(entity->Name());
      else
        out->set_identifier(entity->Identifier());
      previous = entity;
    }
  }
  return list.SerializeAsString();
}

// Parsed, then resolved in the receiver's documents as the streamer resolves
// (the identifier of consecutive paths looked up once).
class ProtobufPaths {
 public:
  ProtobufPaths(Participant& iReceiver, const std::string& iBytes) {
    velbench::PathList list;
    if (!list.ParseFromString(iBytes)) return;
    std::string_view lastText;
    const vel::Entity* last = nullptr;
    bool known = false;
    paths.Reserve(list.paths_size());
    std::vector<const vel::Entity*> chain;
    for (const velbench::Path& path : list.paths()) {
      if (path.withheld()) continue;
      if (!known || lastText != path.identifier()) {
        lastText = path.identifier();
        last = iReceiver.ResolveOpenEntity(lastText);
        known = true;
      }
      chain.clear();
      const vel::Entity* entity = last;
      if (entity) chain.push_back(entity);
      for (const std::string& name : path.children()) {
        if (!entity) break;
        entity = entity->FindChild(name);
        if (entity) chain.push_back(entity);
      }
      if (!entity) continue;
      paths.Append(new VELPathElement(chain));
    }
  }
  ProtobufPaths(const ProtobufPaths&) = delete;
  ProtobufPaths& operator=(const ProtobufPaths&) = delete;
  ~ProtobufPaths() { bench::Release(paths); }

  VELListPtrVELPathElement paths;
};

void BM_ProtobufEncodeDecode(benchmark::State& ioState) {
  Ends& ends = TheEnds();
  std::size_t bytes = 0;
  for (auto _ : ioState) {
    std::string message;
    {
      CurrentParticipantScope scope(&ends.sender);
      message = ProtobufEncode(ends.paths);
    }
    CurrentParticipantScope scope(&ends.receiver);
    ProtobufPaths received(ends.receiver, message);
    benchmark::DoNotOptimize(received.paths.Size());
    bytes = message.size();
  }
  const std::string message = ProtobufEncode(ends.paths);
  ProtobufPaths received(ends.receiver, message);
  if (!SamePaths(ends.paths, received.paths))
    ioState.SkipWithError("the receiver did not get the sender's paths");
  ioState.counters["bytes"] = static_cast<double>(bytes);
  bench::PerElement(ioState, kPaths);
}
BENCHMARK(BM_ProtobufEncodeDecode)->Unit(benchmark::kMicrosecond);

void BM_ProtobufEncode(benchmark::State& ioState) {
  Ends& ends = TheEnds();
  for (auto _ : ioState) benchmark::DoNotOptimize(ProtobufEncode(ends.paths));
  bench::PerElement(ioState, kPaths);
}
BENCHMARK(BM_ProtobufEncode)->Unit(benchmark::kMicrosecond);

void BM_ProtobufDecode(benchmark::State& ioState) {
  Ends& ends = TheEnds();
  const std::string message = ProtobufEncode(ends.paths);
  for (auto _ : ioState) {
    ProtobufPaths received(ends.receiver, message);
    benchmark::DoNotOptimize(received.paths.Size());
  }
  bench::PerElement(ioState, kPaths);
}
BENCHMARK(BM_ProtobufDecode)->Unit(benchmark::kMicrosecond);

// Parsing alone, into protocol buffers' own strings: less than the others do,
// shown for what the format itself costs.
void BM_ProtobufParseOnly(benchmark::State& ioState) {
  const std::string message = ProtobufEncode(TheEnds().paths);
  for (auto _ : ioState) {
    velbench::PathList list;
    benchmark::DoNotOptimize(list.ParseFromString(message));
  }
  bench::PerElement(ioState, kPaths);
}
BENCHMARK(BM_ProtobufParseOnly)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
