// SPDX-License-Identifier: Apache-2.0
// A full run driven through the real window (offscreen platform), with Render Each Change
// on and off, and through the whole main window with its measures panel, beside the core
// alone on the same world; and one repaint of the surface at a pixel a cell, in blocks and
// shrunk.
//   QT_QPA_PLATFORM=offscreen build/bin/window_bench
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QSlider>
#include <cstdlib>

#include "bench/silent_port.h"
#include "ui/drawing_surface.h"
#include "ui/form1.h"
#include "ui/main_window.h"

namespace {

using namespace vellorin;

constexpr std::uint32_t Seed = 20261215;
constexpr int Threshold = 3;

void CoreAlone(benchmark::State& state) {
  for (auto _ : state) {
    Simulation sim([] { return Seed; });
    sim.FillWorld();
    SilentPort port;
    port.threshold = Threshold;
    sim.RunRandomCell(port);
    benchmark::DoNotOptimize(sim.World.Cells().Data());
  }
}
BENCHMARK(CoreAlone)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(3);

void ThroughWindow(benchmark::State& state) {
  const bool render = state.range(0) != 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto unit = std::make_unique<ui::Unit1>();
    unit->Sim.SetClock([] { return std::int64_t{Seed}; });
    ui::TForm1 form(*unit);
    form.show();
    QApplication::processEvents();
    form.findChild<QSlider*>("TrackBarDestinationNeighbors")->setValue(Threshold);
    form.findChild<QCheckBox*>("CheckBoxRenderEachChange")->setChecked(render);
    form.ButtonFillWorldClick();
    form.ButtonRenderWorldClick();
    QApplication::processEvents();
    state.ResumeTiming();
    form.ButtonRunRandomCellClick();
  }
}
BENCHMARK(ThroughWindow)->ArgName("render")->Arg(1)->Arg(0)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(3);

// The whole program's window: menus, and the measures panel measuring every frame. With
// `general`, the same model through the general path (a share demand of 37.5%, which is 3
// of 8 neighbours when all are occupied, and never less demanding), painted into the view
// like any other size.
void ThroughMainWindowWithPanel(benchmark::State& state) {
  const bool general = state.range(0) != 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto unit = std::make_unique<ui::Unit1>();
    unit->Sim.SetClock([] { return std::int64_t{Seed}; });
    ui::MainWindow window(*unit);
    window.show();
    QApplication::processEvents();
    ui::TForm1& form = *window.Form();
    if (general) {
      ModelSettings settings;
      settings.DemandForAll(Demand::Share(375'000));
      window.ApplySettings(settings);
    }
    form.findChild<QSlider*>("TrackBarDestinationNeighbors")->setValue(Threshold);
    form.findChild<QCheckBox*>("CheckBoxRenderEachChange")->setChecked(true);
    form.ButtonFillWorldClick();
    form.ButtonRenderWorldClick();
    QApplication::processEvents();
    state.ResumeTiming();
    form.ButtonRunRandomCellClick();
    benchmark::DoNotOptimize(form.RunFrames().data());
  }
}
BENCHMARK(ThroughMainWindowWithPanel)->ArgName("general")->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(3);

// One repaint of the whole world on the surface, at a room of `room` screen pixels a side:
// 500 a pixel a cell, 1000 in 2 x 2 blocks, 480 shrunk by means.
void SurfaceRepaint(benchmark::State& state) {
  QWidget parent;
  auto* surface = new ui::DrawingSurface(&parent);
  const PixelBuffer pixels = surface->Pixels();
  for (int y = 0; y < WorldSize; ++y)
    for (int x = 0; x < WorldSize; ++x) pixels.At(x, y) = GroupColours[std::size_t((x * 7 + y * 13) % 4)];
  const int room = int(state.range(0));
  surface->resize(room, room);
  QImage screen(room, room, QImage::Format_RGB32);
  for (auto _ : state) {
    surface->render(&screen, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    benchmark::DoNotOptimize(screen.constBits());
  }
}
BENCHMARK(SurfaceRepaint)->ArgName("room")->Arg(500)->Arg(1000)->Arg(480)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
