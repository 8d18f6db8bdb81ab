// Peak memory of a selection of N path elements in an embedded co-review:
// the leader selects, the selection is carried to the observer, then the
// leader's ForceSynchro is carried and applied. Baseline: the same
// identifiers built in a vector and inserted in a hash set.
//
// Each size runs in a child process of its own, so that nothing a size left
// behind counts for the next. Two measures, each above what the child held
// once the documents were open:
//   peak_bytes_per_element  the allocator's peak of live bytes (every
//                           operator new of the process is counted here, with
//                           the size the allocator really gave)
//   rss_bytes_per_element   the kernel's peak resident set (VmHWM, reset first)
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <new>
#include <string>

#include "BenchCommon.h"
#include "vel/VELCSO.h"
#include "vel/VELFrmEditor.h"
#include "vel/VELInterfaces.h"
#include "vel/run/CoReview.h"
#include "vel/run/RunLoop.h"

namespace {

// Live bytes and their peak, as the allocator gave them. One thread allocates.
std::size_t liveBytes = 0;
std::size_t peakBytes = 0;

void* Allocate(std::size_t iSize, std::size_t iAlignment) {
  // Alignments are powers of two; aligned_alloc wants a multiple of one.
  void* block = iAlignment <= alignof(std::max_align_t)
                    ? std::malloc(iSize ? iSize : 1)
                    : std::aligned_alloc(iAlignment, (iSize + iAlignment - 1) & ~(iAlignment - 1));
  if (!block) return nullptr;
  liveBytes += malloc_usable_size(block);
  peakBytes = std::max(peakBytes, liveBytes);
  return block;
}

void Free(void* iBlock) {
  if (!iBlock) return;
  liveBytes -= malloc_usable_size(iBlock);
  std::free(iBlock);
}

}  // namespace

void* operator new(std::size_t iSize) {
  if (void* block = Allocate(iSize, 0)) return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t iSize) {
  return operator new(iSize);
}
void* operator new(std::size_t iSize, std::align_val_t iAlignment) {
  if (void* block = Allocate(iSize, static_cast<std::size_t>(iAlignment))) return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t iSize, std::align_val_t iAlignment) {
  return operator new(iSize, iAlignment);
}
void* operator new(std::size_t iSize, const std::nothrow_t&) noexcept {
  return Allocate(iSize, 0);
}
void* operator new[](std::size_t iSize, const std::nothrow_t&) noexcept {
  return Allocate(iSize, 0);
}
void operator delete(void* iBlock) noexcept {
  Free(iBlock);
}
void operator delete[](void* iBlock) noexcept {
  Free(iBlock);
}
void operator delete(void* iBlock, std::size_t) noexcept {
  Free(iBlock);
}
void operator delete[](void* iBlock, std::size_t) noexcept {
  Free(iBlock);
}
void operator delete(void* iBlock, std::align_val_t) noexcept {
  Free(iBlock);
}
void operator delete[](void* iBlock, std::align_val_t) noexcept {
  Free(iBlock);
}
void operator delete(void* iBlock, std::size_t, std::align_val_t) noexcept {
  Free(iBlock);
}
void operator delete[](void* iBlock, std::size_t, std::align_val_t) noexcept {
  Free(iBlock);
}
void operator delete(void* iBlock, const std::nothrow_t&) noexcept {
  Free(iBlock);
}
void operator delete[](void* iBlock, const std::nothrow_t&) noexcept {
  Free(iBlock);
}

namespace {

// VmRSS or VmHWM of this process, bytes.
std::size_t StatusBytes(const std::string& iField) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(iField + ":", 0) == 0) return std::stoul(line.substr(iField.size() + 1)) * 1024;
  return 0;
}

struct Mark {
  std::size_t live;
  std::size_t resident;
};

// From here on the peaks count from what is held now.
Mark StartPeaks() {
  peakBytes = liveBytes;
  // 5: reset the peak resident set to the current one.
  std::ofstream("/proc/self/clear_refs") << "5";
  return {liveBytes, StatusBytes("VmRSS")};
}

struct Peaks {
  double bytes = 0;     // allocator
  double resident = 0;  // kernel
  bool ok = false;
};

// Runs iMeasure(count) in a child process. iMeasure prepares what is not to
// be counted, calls StartPeaks, does the work and answers whether it went as
// it should.
Peaks InChild(int iCount, const std::function<bool(Mark&)>& iMeasure) {
  int channel[2];
  if (pipe(channel) != 0) return {};
  const pid_t child = fork();
  if (child < 0) return {};
  if (child == 0) {
    close(channel[0]);
    Mark mark{0, 0};
    Peaks peaks;
    peaks.ok = iMeasure(mark);
    peaks.bytes = static_cast<double>(peakBytes - mark.live) / iCount;
    const std::size_t resident = StatusBytes("VmHWM");
    peaks.resident =
        resident > mark.resident ? static_cast<double>(resident - mark.resident) / iCount : 0;
    const bool written =
        write(channel[1], &peaks, sizeof peaks) == static_cast<ssize_t>(sizeof peaks);
    _exit(written ? 0 : 1);
  }
  close(channel[1]);
  Peaks peaks;
  const bool read = ::read(channel[0], &peaks, sizeof peaks) == static_cast<ssize_t>(sizeof peaks);
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!read || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return peaks;
}

void Report(benchmark::State& ioState, const Peaks& iPeaks) {
  if (!iPeaks.ok) {
    ioState.SkipWithError("the measure failed");
    return;
  }
  ioState.counters["peak_bytes_per_element"] = iPeaks.bytes;
  ioState.counters["rss_bytes_per_element"] = iPeaks.resident;
}

bool SelectAndSynchronize(int iCount, Mark& oMark) {
  bench::Quiet();
  vel::RunLoop loop;
  vel::EmbeddedCoReview review(bench::BigLibrary(iCount), loop);
  vel::Participant& leader = review.AddParticipant("leader");
  vel::Participant& observer = review.AddParticipant("observer");
  review.Start();
  review.Act(leader, [&] { bench::OpenBig(leader); });
  oMark = StartPeaks();
  review.Act(leader, [&] {
    VELListPtrVELPathElement paths = bench::BigPaths(0, iCount, iCount);
    VELCSO* set = VELFrmEditor::GetCurrentEditor()->GetCSO();
    for (int i = 1; i <= paths.Size(); ++i) set->AddElement(paths[i], i == paths.Size() ? 1 : 0);
    bench::Release(paths);
  });
  VELIcoMessenger* selection = review.MessengersOf(leader).Find("VELAfrCollabSelection");
  review.Act(leader, [&] { selection->ForceSynchro(); });
  vel::CurrentParticipantScope scope(&observer);
  VELFrmEditor* editor = VELFrmEditor::GetCurrentEditor();
  return editor && editor->GetCSO()->GetSize() == iCount;
}

void BM_SelectionPeakMemory(benchmark::State& ioState) {
  const int count = static_cast<int>(ioState.range(0));
  Peaks peaks;
  for (auto _ : ioState)
    peaks = InChild(count, [count](Mark& oMark) { return SelectAndSynchronize(count, oMark); });
  Report(ioState, peaks);
}

void BM_HashSetPeakMemory(benchmark::State& ioState) {
  const int count = static_cast<int>(ioState.range(0));
  Peaks peaks;
  for (auto _ : ioState)
    peaks = InChild(count, [count](Mark& oMark) {
      oMark = StartPeaks();
      return bench::HashSetBaseline(count) == static_cast<std::size_t>(count);
    });
  Report(ioState, peaks);
}

void Sizes(benchmark::internal::Benchmark* ioBenchmark) {
  ioBenchmark->RangeMultiplier(10)
      ->Range(1000, 1000000)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_SelectionPeakMemory)->Apply(Sizes);
BENCHMARK(BM_HashSetPeakMemory)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
