// The studio's 3D views on rack.step (10,000 parts), a leader and two
// observers in one process on Qt's offscreen screen, OpenCASCADE drawing on
// an X display (bench/run gives it a virtual one):
// - a leader's click on a part in its tree until both observers' trees show
//   it and both observers' 3D views have drawn it, p50 and p99 (goal: under
//   100 ms); baseline: the usual view, each part an interactive shape of its
//   own and the selection highlighted by OpenCASCADE's context, drawn once
//   after a part is highlighted, as many times as the studio has views;
// - a leader's drag of its view, each move until both observers' views have
//   drawn the leader's camera, p50 and p99 (goal: under 100 ms), the drag's
//   own pace of 30 cameras a second included; baseline: the usual view drawn
//   once after its camera moved, as many times as the studio has views;
// - the time from opening the document until every view has drawn it, and
//   the memory the process holds then.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <AIS_InteractiveContext.hxx>
#include <AIS_Shape.hxx>
#include <Aspect_NeutralWindow.hxx>
#include <Graphic3d_Camera.hxx>
#include <Graphic3d_MaterialAspect.hxx>
#include <Image_AlienPixMap.hxx>
#include <V3d_AmbientLight.hxx>
#include <V3d_DirectionalLight.hxx>
#include <V3d_ImageDumpOptions.hxx>
#include <V3d_View.hxx>
#include <V3d_Viewer.hxx>
#include <Xw_Window.hxx>

#include <QApplication>
#include <QTest>
#include <QTreeView>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "BenchCommon.h"
#include "Display.h"
#include "DocumentWindow.h"
#include "EmbeddedShownReview.h"
#include "Graphics.h"
#include "ModelView.h"
#include "ParticipantWindow.h"
#include "Platform.h"
#include "Studio.h"
#include "StudioMain.h"
#include "vel/frame/Participant.h"
#include "vel/step/Model.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string kRack = std::string(VEL_STEP_SAMPLES) + "/rack.step";
constexpr const char* kObservers[] = {"observer1", "observer2"};
const char* const kClicked[] = {"rack/Rack/Tray.3/Cell.7", "rack/Rack/Tray.61/Cell.42"};

double Seconds(Clock::duration iDuration) {
  return std::chrono::duration<double>(iDuration).count();
}

std::ostream& Nowhere() {
  static std::ostream* const nowhere = new std::ostream(nullptr);
  return *nowhere;
}

coreview::Command Line(const std::string& iLine) {
  return bench::Must(coreview::ParseLine(iLine)).value();
}

// The co-review on rack.step, its windows shown: made once, for every case.
struct Rack {
  Rack() {
    studio.Show();
    Run(Line("load " + kRack));
    Run(Line("start"));
    const Clock::time_point start = Clock::now();
    Run(Line("leader open rack"));
    while (!AllDrawn()) QApplication::processEvents();
    opened = Seconds(Clock::now() - start);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    peakBytes = static_cast<double>(usage.ru_maxrss) * 1024;
  }
  void Run(const coreview::Command& iCommand) {
    bool ran = false;
    review->Submit("bench", iCommand, [&](const vel::Status& iRan) {
      bench::Must(iRan);
      ran = true;
    });
    while (!ran) QApplication::processEvents();
  }
  studio::DocumentWindow& Window(const std::string& iParticipant) {
    return *studio.WindowOf(iParticipant)->FindWindow("rack");
  }
  studio::ModelView& View(const std::string& iParticipant) { return *Window(iParticipant).View(); }
  bool AllDrawn() {
    for (const char* participant : {"leader", "observer1", "observer2"}) {
      studio::ParticipantWindow* window = studio.WindowOf(participant);
      studio::DocumentWindow* document = window ? window->FindWindow("rack") : nullptr;
      if (!document || !document->View() || document->View()->Frames() == 0) return false;
    }
    return true;
  }
  // Whether each observer's tree shows the part alone, and its view has drawn
  // it highlighted since iFrames.
  bool ObserversShow(const std::string& iPart, const std::vector<unsigned long>& iFrames) {
    for (std::size_t i = 0; i < 2; ++i) {
      studio::DocumentWindow& window = Window(kObservers[i]);
      const QModelIndexList selected = window.Tree().selectionModel()->selectedIndexes();
      if (selected.size() != 1 || window.Model().EntityAt(selected.front())->Identifier() != iPart)
        return false;
      if (window.View()->Frames() == iFrames[i] ||
          window.View()->HighlightedParts() != std::vector<std::string>{iPart})
        return false;
    }
    return true;
  }
  std::vector<unsigned long> ObserverFrames() {
    return {View("observer1").Frames(), View("observer2").Frames()};
  }

  std::unique_ptr<studio::EmbeddedShownReview> review =
      bench::Must(studio::EmbeddedShownReview::Open(2, Nowhere(), Nowhere()));
  studio::Studio studio{*review};
  double opened = 0;
  double peakBytes = 0;
};

Rack& TheRack() {
  static Rack* const rack = new Rack();
  return *rack;
}

void BM_RackOpened(benchmark::State& ioState) {
  Rack& rack = TheRack();
  for (auto _ : ioState) ioState.SetIterationTime(rack.opened);
  ioState.counters["peak_bytes"] = rack.peakBytes;
}
BENCHMARK(BM_RackOpened)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_RackTreeClick(benchmark::State& ioState) {
  Rack& rack = TheRack();
  QTreeView& tree = rack.Window("leader").Tree();
  std::vector<double> latencies;
  int next = 0;
  for (auto _ : ioState) {
    const std::string part = kClicked[next ^= 1];
    const QModelIndex item = rack.Window("leader").Model().IndexOf(
        rack.studio.WindowOf("leader")->Participant().ResolveOpenEntity(part));
    tree.scrollTo(item);
    QApplication::processEvents();
    const QPoint at = tree.visualRect(item).center();
    const std::vector<unsigned long> frames = rack.ObserverFrames();
    const Clock::time_point start = Clock::now();
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, Qt::NoModifier, at);
    while (!rack.ObserversShow(part, frames)) QApplication::processEvents();
    latencies.push_back(Seconds(Clock::now() - start));
    ioState.SetIterationTime(latencies.back());
  }
  bench::Percentiles(ioState, latencies);
}
BENCHMARK(BM_RackTreeClick)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);

bool Near(const vel::Camera& iA, const vel::Camera& iB) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(iA.eye[i] - iB.eye[i]) > 1e-6 * (1 + std::abs(iB.eye[i]))) return false;
  return true;
}

void BM_RackDrag(benchmark::State& ioState) {
  Rack& rack = TheRack();
  studio::ModelView& view = rack.View("leader");
  const QPoint from = view.rect().center();
  QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, from);
  std::vector<double> latencies;
  int step = 0;
  for (auto _ : ioState) {
    // Back and forth, a few pixels a move, as a hand drags.
    step = (step + 1) % 40;
    const QPoint at = from + QPoint(6 * (step < 20 ? step : 40 - step), 2);
    const std::vector<unsigned long> frames = rack.ObserverFrames();
    const Clock::time_point start = Clock::now();
    QTest::mouseMove(&view, at);
    const vel::Camera turned = view.CurrentCamera();
    const auto drawn = [&] {
      for (std::size_t i = 0; i < 2; ++i) {
        studio::ModelView& observer = rack.View(kObservers[i]);
        if (observer.Frames() == frames[i] || !Near(observer.CurrentCamera(), turned)) return false;
      }
      return true;
    };
    while (!drawn()) QApplication::processEvents();
    latencies.push_back(Seconds(Clock::now() - start));
    ioState.SetIterationTime(latencies.back());
  }
  QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, from);
  bench::Percentiles(ioState, latencies);
}
BENCHMARK(BM_RackDrag)->UseManualTime()->Iterations(60)->Unit(benchmark::kMillisecond);

// The usual view of the same model at an observer's view's size: every part
// an interactive shape of its own, the selection highlighted by the context.
struct UsualView {
  UsualView() {
    std::string why;
    const Handle(OpenGl_GraphicDriver) driver = studio::TheGraphicDriver(why);
    viewer = new V3d_Viewer(driver);
    viewer->AddLight(new V3d_AmbientLight(Quantity_Color(0.35, 0.35, 0.35, Quantity_TOC_RGB)));
    viewer->AddLight(
        new V3d_DirectionalLight(gp_Dir(0.35, -0.45, -1.0), Quantity_NOC_WHITE, Standard_True));
    viewer->SetLightOn();
    context = new AIS_InteractiveContext(viewer);
    view = viewer->CreateView();
    surface = new Xw_Window(driver->GetDisplayConnection(), "bench", 0, 0, 16, 16);
    surface->SetVirtual(true);
    window = new Aspect_NeutralWindow();
    window->SetVirtual(true);
    window->SetNativeHandle(surface->NativeHandle());
    size = TheRack().View("observer1").size();
    window->SetSize(size.width(), size.height());
    view->SetWindow(window);
    view->SetImmediateUpdate(Standard_False);
    view->SetProj(V3d_XposYnegZpos);
    context->HighlightStyle(Prs3d_TypeOfHighlight_Selected)
        ->SetColor(Quantity_Color(0.0, 0.8, 0.9, Quantity_TOC_RGB));
    context->HighlightStyle(Prs3d_TypeOfHighlight_Selected)->SetDisplayMode(AIS_Shaded);
    context->DefaultDrawer()->SetFaceBoundaryDraw(Standard_True);
    const std::shared_ptr<const vel::step::Model> model = TheRack().review->ModelOf("rack");
    for (const vel::step::ModelEntity& entity : model->Entities()) {
      if (entity.kind != vel::step::EntityKind::Part || entity.shape.IsNull()) continue;
      Handle(AIS_Shape) shape = new AIS_Shape(entity.shape);
      shape->SetMaterial(Graphic3d_MaterialAspect(Graphic3d_NameOfMaterial_Plastified));
      if (entity.colour) shape->SetColor(*entity.colour);
      context->Display(shape, AIS_Shaded, 0, Standard_False);
      parts.push_back(shape);
    }
    view->FitAll(0.05, Standard_False);
    Draw();
  }
  void Draw() {
    V3d_ImageDumpOptions options;
    options.Width = size.width();
    options.Height = size.height();
    options.BufferType = Graphic3d_BT_RGB;
    Image_AlienPixMap image;
    view->ToPixMap(image, options);
  }

  Handle(V3d_Viewer) viewer;
  Handle(AIS_InteractiveContext) context;
  Handle(V3d_View) view;
  Handle(Xw_Window) surface;
  Handle(Aspect_NeutralWindow) window;
  QSize size;
  std::vector<Handle(AIS_Shape)> parts;
};

UsualView& TheUsualView() {
  static UsualView* const view = new UsualView();
  return *view;
}

// The studio's three views drawn the usual way.
constexpr int kViews = 3;

void BM_UsualViewHighlight(benchmark::State& ioState) {
  UsualView& usual = TheUsualView();
  std::size_t next = 0;
  for (auto _ : ioState) {
    const Clock::time_point start = Clock::now();
    for (int view = 0; view < kViews; ++view) {
      usual.context->ClearSelected(Standard_False);
      usual.context->AddOrRemoveSelected(usual.parts[next], Standard_False);
      usual.Draw();
    }
    next = (next + 997) % usual.parts.size();
    ioState.SetIterationTime(Seconds(Clock::now() - start));
  }
}
BENCHMARK(BM_UsualViewHighlight)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_UsualViewCamera(benchmark::State& ioState) {
  UsualView& usual = TheUsualView();
  int step = 0;
  for (auto _ : ioState) {
    const Clock::time_point start = Clock::now();
    for (int view = 0; view < kViews; ++view) {
      usual.view->Turn(0.01 * ((++step % 20) < 10 ? 1 : -1), 0, 0, Standard_False);
      usual.Draw();
    }
    ioState.SetIterationTime(Seconds(Clock::now() - start));
  }
}
BENCHMARK(BM_UsualViewCamera)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Headless unless a platform is named, the screen as large as the tests'.
  setenv("QT_QPA_PLATFORM", "offscreen:configfile=" OFFSCREEN_SCREEN, 0);
  if (!std::getenv("DISPLAY")) {
    std::fputs("bench_studio_3d: the 3D views need an X display (xvfb-run -a)\n", stderr);
    return 1;
  }
  return bench::RunInApplication(argc, argv);
}
