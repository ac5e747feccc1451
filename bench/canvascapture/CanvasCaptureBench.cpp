// Read-back and conversion of an already drawn 1920x1080 canvas frame, against the 16 ms budget the
// capture may spend on the GUI thread.
#include <ScenePaneCanvas/CanvasCaptureJob.h>
#include <ScenePaneCanvas/HexarCanvas.h>

#include <SceneBridge/Viewer.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

constexpr double kBudgetMs = 16.0;

// One shown canvas for all runs, with at least two frames drawn. Left to the process end: its render
// context must not outlive the application's teardown.
HexarCanvas* drawnCanvas()
{
    static HexarCanvas* canvas = nullptr;
    if (!canvas) {
        canvas = new HexarCanvas();
        canvas->setFlags(Qt::FramelessWindowHint);
        canvas->resize(1920, 1080);
        canvas->show();
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 10000
               && (!canvas->viewer() || canvas->viewer()->getCurrentFrameContext().frameIndex < 2)) {
            canvas->requestFrame();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
    }
    return canvas;
}

void report(benchmark::State& state, double totalMs)
{
    const double perFrame = state.iterations() ? totalMs / double(state.iterations()) : 0.0;
    state.counters["ms_per_frame"] = perFrame;
    state.counters["budget_ms"] = kBudgetMs;
    std::printf("read-back and conversion: %.2f ms per 1920x1080 frame (budget %.0f ms): %s\n", perFrame, kBudgetMs,
                perFrame <= kBudgetMs ? "within" : "OVER");
}

void BM_ReadBackAndConvert(benchmark::State& state)
{
    HexarCanvas* canvas = drawnCanvas();
    if (canvas->grabFrame().isNull()) {
        state.SkipWithError("no drawn canvas frame (run under a display)");
        return;
    }
    QElapsedTimer clock;
    double totalMs = 0.0;
    for (auto _ : state) {
        clock.start();
        QImage image = opaqueRgb32FromRgba(canvas->grabFrame());
        totalMs += double(clock.nsecsElapsed()) / 1e6;
        benchmark::DoNotOptimize(image.constBits());
    }
    report(state, totalMs);
}
BENCHMARK(BM_ReadBackAndConvert)->Unit(benchmark::kMillisecond);

void BM_ConvertOnly(benchmark::State& state)
{
    const QImage frame = drawnCanvas()->grabFrame();
    if (frame.isNull()) {
        state.SkipWithError("no drawn canvas frame (run under a display)");
        return;
    }
    for (auto _ : state) {
        QImage image = opaqueRgb32FromRgba(frame);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_ConvertOnly)->Unit(benchmark::kMillisecond);

} // namespace
