// What every benchmark shares: a quiet frame (tracing off, the switches as a
// plain installation has them) and figures per element.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vel/VELFrmLayout.h"
#include "vel/VELList.h"
#include "vel/VELPathElement.h"
#include "vel/frame/Document.h"
#include "vel/frame/Participant.h"
#include "vel/frame/Settings.h"

namespace bench {

// Tracing off, project level 1 and no switch variable: every synchronization on.
inline void Quiet() {
  static const bool once = [] {
    vel::SetDevelopmentStage(0);
    vel::SetProjectActivationLevel(1);
    for (const char* name : {"UI_COLLABSelection", "UI_COLLABUIActivation", "UI_COLLABWorkbench",
                             "UI_COLLABHeadersAvailability"})
      vel::SetEnvironmentVariable(name, std::nullopt);
    return true;
  }();
  (void)once;
}

// p50 and p99 of the latencies (seconds) as counters in ns.
inline void Percentiles(benchmark::State& ioState, std::vector<double>& ioLatencies) {
  if (ioLatencies.empty()) return;
  std::sort(ioLatencies.begin(), ioLatencies.end());
  const auto at = [&](double iRank) {
    return ioLatencies[static_cast<std::size_t>(iRank *
                                                static_cast<double>(ioLatencies.size() - 1))];
  };
  ioState.counters["p50_ns"] = at(0.50) * 1e9;
  ioState.counters["p99_ns"] = at(0.99) * 1e9;
}

// The time per element ("per_element", seconds), iCount elements an iteration.
inline void PerElement(benchmark::State& ioState, double iCount) {
  ioState.counters["per_element"] =
      benchmark::Counter(iCount * static_cast<double>(ioState.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// What a benchmark needs done; a failure stops it, saying why.
inline void Must(const vel::Status& iDone) {
  if (iDone) return;
  std::fprintf(stderr, "a benchmark cannot be set up: %s\n", iDone.Why().c_str());
  std::abort();
}
template <class T>
T Must(vel::Expected<T> iResult) {
  Must(iResult.GetStatus());
  return std::move(*iResult);
}

inline void Define(vel::DocumentLibrary& ioLibrary, vel::DocumentDefinition iDefinition) {
  Must(ioLibrary.Define(std::move(iDefinition)));
}

// "Left" and "Right", small parts that a window event switches between.
inline const vel::DocumentLibrary& TwoDocuments() {
  static const auto* library = [] {
    auto* made = new vel::DocumentLibrary();
    Define(*made, {"Left", "Part", {"Body/Pad", "Body/Pocket"}});
    Define(*made, {"Right", "Part", {"Body/Pad", "Sketch"}});
    return made;
  }();
  return *library;
}

// "Big" with iCount features "Body/F<i>", then as many "Spare/F<i>" when
// iSpare (what a delta swaps the selection for). Made once per size.
inline const vel::DocumentLibrary& BigLibrary(int iCount, bool iSpare = false) {
  static auto* libraries = new std::map<std::pair<int, bool>, vel::DocumentLibrary>();
  auto [it, made] = libraries->try_emplace({iCount, iSpare});
  if (made) {
    vel::DocumentDefinition big{"Big", "Part", {}};
    const int total = iSpare ? 2 * iCount : iCount;
    big.entities.reserve(static_cast<std::size_t>(total));
    for (int i = 0; i < total; ++i)
      big.entities.push_back((i < iCount ? "Body/F" : "Spare/F") + std::to_string(i));
    Define(it->second, std::move(big));
  }
  return it->second;
}

// Opens "Big" in a shared window of the participant, which becomes current.
inline void OpenBig(vel::Participant& iParticipant) {
  vel::CurrentParticipantScope scope(&iParticipant);
  iParticipant.nextWindowCollaborated = true;
  iParticipant.Layout().OpenWindow(*iParticipant.LoadDocument("Big"));
}

// The identifier of feature iFeature of "Big", of iTotal selectable features.
inline std::string BigIdentifier(int iFeature, int iTotal) {
  return std::string(iFeature < iTotal ? "Big/Body/F" : "Big/Spare/F") + std::to_string(iFeature);
}

inline std::vector<std::string> BigIdentifiers(int iFirst, int iCount, int iTotal) {
  std::vector<std::string> identifiers;
  identifiers.reserve(static_cast<std::size_t>(iCount));
  for (int i = iFirst; i < iFirst + iCount; ++i) identifiers.push_back(BigIdentifier(i, iTotal));
  return identifiers;
}

// The path elements of the features iFirst to iFirst + iCount - 1 of the
// current participant's "Big"; one reference each for the caller.
inline VELListPtrVELPathElement BigPaths(int iFirst, int iCount, int iTotal) {
  VELListPtrVELPathElement paths;
  paths.Reserve(iCount);
  for (int i = iFirst; i < iFirst + iCount; ++i) {
    vel::Entity* entity = vel::Participant::Current()->ResolveOpenEntity(BigIdentifier(i, iTotal));
    paths.Append(VELPathElement::Of(vel::Document::ChainTo(*entity)));
  }
  return paths;
}

inline void Release(VELListPtrVELPathElement& ioPaths) {
  for (VELPathElement* path : ioPaths) path->Release();
  ioPaths.RemoveAll();
}

}  // namespace bench
