// What is allocated, counted by the allocator (AllocationTracker) and the
// kernel rather than timed.
//
// Selection of N path elements, per participant and per element, each size
// in a child process of its own so that nothing a size left behind counts
// for the next:
//   BM_ObserverSelectionMemory  the observer applies the leader's whole
//                               selection (the message made beforehand)
//   BM_LeaderSelectionMemory    the leader's editor selects the N paths
//   BM_FlatHashSetMemory        baseline: the hand-written selection of the
//                               same N entities (FlatHashSetSelection.h)
// with three measures, above what the child held before:
//   held_bytes_per_element  the allocator's live bytes once the work is done
//   peak_bytes_per_element  the allocator's peak of live bytes during it
//   rss_bytes_per_element   the kernel's peak resident set (VmHWM, reset first)
//   objects_per_element     the frame's objects alive once done (path elements)
//
// Window events (WindowCases.h) in steady state: allocations per event, and
// the growth of the live bytes per event over a long session.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>

#include "AllocationTracker.h"
#include "BenchCommon.h"
#include "FlatHashSetSelection.h"
#include "SelectionPair.h"
#include "WindowCases.h"
#include "vel/frame/ObjectModel.h"

namespace {

namespace allocations = bench::allocations;

// VmRSS or VmHWM of this process, bytes.
std::size_t StatusBytes(const std::string& iField) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(iField + ":", 0) == 0) return std::stoul(line.substr(iField.size() + 1)) * 1024;
  return 0;
}

struct Measure {
  double held = 0;      // allocator, once done
  double peak = 0;      // allocator
  double resident = 0;  // kernel
  double objects = 0;   // frame objects alive once done, such as path elements
  bool ok = false;
};

// A measure in a child process: started once what is not to be counted is
// made, finished once the work is done, before anything is torn down.
class Probe {
 public:
  explicit Probe(int iCount) : _count(iCount) {}

  void Start() {
    allocations::ResetPeak();
    // 5: reset the peak resident set to the current one.
    std::ofstream("/proc/self/clear_refs") << "5";
    _live = allocations::LiveBytes();
    _resident = StatusBytes("VmRSS");
    _objects = vel::LiveObjectCount();
  }
  void Finish(bool iOk) {
    _measure.ok = iOk;
    _measure.held = Above(allocations::LiveBytes(), _live);
    _measure.peak = Above(allocations::PeakBytes(), _live);
    _measure.resident = Above(StatusBytes("VmHWM"), _resident);
    _measure.objects = static_cast<double>(vel::LiveObjectCount() - _objects) / _count;
  }
  const Measure& Result() const { return _measure; }

 private:
  double Above(std::size_t iBytes, std::size_t iFrom) const {
    return iBytes > iFrom ? static_cast<double>(iBytes - iFrom) / _count : 0.0;
  }
  int _count;
  std::size_t _live = 0;
  std::size_t _resident = 0;
  long _objects = 0;
  Measure _measure;
};

// Runs iWork(count, probe) in a child process, which ends without tearing
// down what the work made: the fixtures are made with new and left.
Measure InChild(int iCount, const std::function<void(int, Probe&)>& iWork) {
  int channel[2];
  if (pipe(channel) != 0) return {};
  const pid_t child = fork();
  if (child < 0) return {};
  if (child == 0) {
    close(channel[0]);
    Probe probe(iCount);
    iWork(iCount, probe);
    const Measure& measure = probe.Result();
    const bool written =
        write(channel[1], &measure, sizeof measure) == static_cast<ssize_t>(sizeof measure);
    _exit(written ? 0 : 1);
  }
  close(channel[1]);
  Measure measure;
  const bool read =
      ::read(channel[0], &measure, sizeof measure) == static_cast<ssize_t>(sizeof measure);
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!read || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return measure;
}

void MeasureInChild(benchmark::State& ioState, const std::function<void(int, Probe&)>& iWork) {
  const int count = static_cast<int>(ioState.range(0));
  Measure measure;
  for (auto _ : ioState) measure = InChild(count, iWork);
  if (!measure.ok) {
    ioState.SkipWithError("the measure failed");
    return;
  }
  ioState.counters["held_bytes_per_element"] = measure.held;
  ioState.counters["peak_bytes_per_element"] = measure.peak;
  ioState.counters["rss_bytes_per_element"] = measure.resident;
  ioState.counters["objects_per_element"] = measure.objects;
}

void BM_ObserverSelectionMemory(benchmark::State& ioState) {
  MeasureInChild(ioState, [](int iCount, Probe& ioProbe) {
    bench::Quiet();
    auto* pair = new bench::SelectionPair(iCount);
    vel::CurrentParticipantScope scope(&pair->observer);
    ioProbe.Start();
    const int result = pair->ReceiveOnObserver(pair->replace);
    ioProbe.Finish(SUCCEEDED(result) && pair->ObserverSet().GetSize() == iCount);
  });
}

void BM_LeaderSelectionMemory(benchmark::State& ioState) {
  MeasureInChild(ioState, [](int iCount, Probe& ioProbe) {
    bench::Quiet();
    auto* leader = new vel::Participant("leader", bench::BigLibrary(iCount));
    bench::OpenBig(*leader);
    vel::CurrentParticipantScope scope(leader);
    ioProbe.Start();
    VELListPtrVELPathElement paths = bench::BigPaths(0, iCount, iCount);
    bench::SelectAll(paths);
    bench::Release(paths);
    ioProbe.Finish(VELFrmEditor::GetCurrentEditor()->GetCSO()->GetSize() == iCount);
  });
}

void BM_FlatHashSetMemory(benchmark::State& ioState) {
  MeasureInChild(ioState, [](int iCount, Probe& ioProbe) {
    bench::Quiet();
    auto* observer = new vel::Participant("observer", bench::BigLibrary(iCount));
    bench::OpenBig(*observer);
    const std::string message = bench::IdentifierMessage(bench::BigIdentifiers(0, iCount, iCount));
    auto* selection = new bench::FlatHashSetSelection();
    ioProbe.Start();
    ioProbe.Finish(selection->Apply(*observer, message) == iCount);
  });
}

void Sizes(benchmark::internal::Benchmark* ioBenchmark) {
  ioBenchmark->RangeMultiplier(10)
      ->Range(1000, 1000000)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_ObserverSelectionMemory)->Apply(Sizes);
BENCHMARK(BM_LeaderSelectionMemory)->Apply(Sizes);
BENCHMARK(BM_FlatHashSetMemory)->Apply(Sizes);

// Allocations per event once the first events have warmed every cache and
// pool up, and the live bytes gained per event over 100,000 more.
template <class Case>
void BM_WindowEventAllocations(benchmark::State& ioState) {
  constexpr int kWarm = 1000;
  constexpr int kCounted = 10000;
  constexpr int kLong = 100000;
  for (auto _ : ioState) {
    Case events;
    for (int i = 0; i < kWarm; ++i) events.Event();
    const std::size_t before = allocations::Count();
    const std::size_t live = allocations::LiveBytes();
    for (int i = 0; i < kCounted; ++i) events.Event();
    ioState.counters["allocations_per_event"] =
        static_cast<double>(allocations::Count() - before) / kCounted;
    for (int i = kCounted; i < kLong; ++i) events.Event();
    const std::size_t after = allocations::LiveBytes();
    ioState.counters["live_bytes_growth_per_event"] =
        after > live ? static_cast<double>(after - live) / kLong : 0.0;
    if (!events.InStep())
      ioState.SkipWithError("the observer's current window is not the leader's");
  }
}
BENCHMARK(BM_WindowEventAllocations<bench::ModuleWindows>)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowEventAllocations<bench::FrameOnlyWindows>)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowEventAllocations<bench::HandWrittenSync>)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
