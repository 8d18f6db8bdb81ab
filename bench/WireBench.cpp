// A list of 100,000 paths through the wire: encoded on the sender and decoded
// on the receiver into path elements of the receiver's own documents, as a
// selection message does. Ours is the streamer; the baselines are what a user
// would pick instead, each used as it is meant to be used for speed
// (FlatBuffers, protocol buffers, Cap'n Proto, a hand-rolled varint format).
// Every baseline resolves its identifiers and makes its path elements with
// the streamer's own list read (ListResolution.h): only the format differs.
#include <benchmark/benchmark.h>

#include <string>

#include "CapnpWire.h"
#include "FlatBuffersWire.h"
#include "ProtobufWire.h"
#include "StreamerWire.h"
#include "VarintWire.h"
#include "WireEnds.h"

namespace {

using bench::Ends;

// Checked once after the timed loop: the receiver got the sender's paths.
template <class Wire>
void Check(benchmark::State& ioState, Wire& ioWire, Ends& iEnds) {
  VELListPtrVELPathElement received;
  const std::string bytes(ioWire.Encode(iEnds));
  if (!ioWire.Decode(iEnds, bytes, received) || !bench::SamePaths(iEnds.paths, received))
    ioState.SkipWithError("the receiver did not get the sender's paths");
  ioState.counters["bytes"] = static_cast<double>(bytes.size());
  bench::PerElement(ioState, bench::kWirePaths);
}

// One message through, out of line so that a profile finds it.
template <class Wire>
[[gnu::noinline]] int EncodeDecodeOnce(Wire& ioWire, Ends& iEnds) {
  VELListPtrVELPathElement received;
  ioWire.Decode(iEnds, ioWire.Encode(iEnds), received);
  return received.Size();
}

template <class Wire>
void BM_EncodeDecode(benchmark::State& ioState) {
  Ends& ends = bench::TheEnds();
  Wire wire;
  for (auto _ : ioState) benchmark::DoNotOptimize(EncodeDecodeOnce(wire, ends));
  Check(ioState, wire, ends);
}

template <class Wire>
void BM_Encode(benchmark::State& ioState) {
  Ends& ends = bench::TheEnds();
  Wire wire;
  for (auto _ : ioState) benchmark::DoNotOptimize(wire.Encode(ends).data());
  Check(ioState, wire, ends);
}

template <class Wire>
void BM_Decode(benchmark::State& ioState) {
  Ends& ends = bench::TheEnds();
  Wire wire;
  // Held in words: Cap'n Proto reads in place what arrives aligned.
  const std::string encoded(wire.Encode(ends));
  std::vector<std::uint64_t> held((encoded.size() + 7) / 8);
  std::memcpy(held.data(), encoded.data(), encoded.size());
  const std::string_view bytes(reinterpret_cast<const char*>(held.data()), encoded.size());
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

const bool registered =
    Register<bench::StreamerWire>("Streamer") && Register<bench::FlatBuffersWire>("FlatBuffers") &&
    Register<bench::ProtobufWire>("Protobuf") && Register<bench::CapnpWire>("Capnp") &&
    Register<bench::VarintWire>("Varint");

}  // namespace

BENCHMARK_MAIN();
