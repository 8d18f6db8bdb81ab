// What the studio's benchmarks share: their main, once the Qt platform is
// chosen (QT_QPA_PLATFORM) and what else they need is there.
#pragma once

#include <benchmark/benchmark.h>

#include <QApplication>

#include "BenchCommon.h"
#include "Display.h"
#include "Platform.h"

namespace bench {

// Qt's application and the program's platform, then the benchmarks.
inline int RunInApplication(int argc, char** argv) {
  studio::QuietScreenNotes();
  int arguments = 1;
  QApplication application(arguments, argv);
  Must(coreview::PreparePlatform(nullptr, false));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  coreview::ReleaseTrace();
  return 0;
}

}  // namespace bench
