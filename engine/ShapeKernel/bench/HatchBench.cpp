/*
 * Times two stages of hatch boundary processing on generated loops. The first counts sweep-line
 * events over segments built from the loops; the second runs a full GeHatchRawAdapter::normalize,
 * which takes the first loop as primary points and fetches the rest through a callback. boundary()
 * makes four input kinds of roughly n segments each. Every benchmark runs at 10000, 30000 and
 * 100000 with a complexity fit, against the segment count for event counting and against n for
 * normalize.
 */
#include "ShapeKernel/GeHatchRawAdapter.h"
#include "ShapeKernel/SweepLine.h"

#include "BenchConstants.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using namespace mervik::geometry;
using Loop = std::vector<Point2d>;

namespace {

// Four boundary kinds of about n segments each.
std::vector<Loop> boundary(int kind, int n)
{
    std::vector<Loop> loops;
    switch (kind) {
    case 0: { // one n-gon
        Loop l;
        for (int i = 0; i < n; ++i)
            l.emplace_back(std::cos(kTwoPi * i / n) * 100, std::sin(kTwoPi * i / n) * 100);
        loops.push_back(l);
        break;
    }
    case 1: { // a grid of small squares inside a frame
        // Example: n = 10000 gives side 50, so 2500 unit squares at pitch 3 (10000 edges) inside a
        // four-edge frame from -1 to 151.
        const int side = std::max(1, static_cast<int>(std::sqrt(n / 4.0)));
        loops.push_back({{-1, -1}, {3.0 * side + 1, -1}, {3.0 * side + 1, 3.0 * side + 1}, {-1, 3.0 * side + 1}});
        for (int i = 0; i < side; ++i)
            for (int j = 0; j < side; ++j)
                loops.push_back({{3.0 * i, 3.0 * j}, {3.0 * i + 1, 3.0 * j}, {3.0 * i + 1, 3.0 * j + 1}, {3.0 * i, 3.0 * j + 1}});
        break;
    }
    case 2: { // concentric squares, slightly turned so that no edge is vertical
        // Builds n/4 nested squares of circumradius n/4 down to 1, four edges each, so n edges
        // when n is a multiple of 4.
        for (int k = n / 4; k > 0; --k) {
            Loop l;
            for (int c = 0; c < 4; ++c) {
                const double a = 0.01 + kTwoPi * (c + 0.5) / 4;
                l.emplace_back(std::cos(a) * k, std::sin(a) * k);
            }
            loops.push_back(l);
        }
        break;
    }
    default: { // a star polygon {n/3}: about n crossings
        Loop l;
        // m is n forced odd. For the registered sizes it is 10001, 30001 or 100001, none a
        // multiple of 3, so stepping by 3 mod m visits each of the m directions once.
        const int m = n | 1;
        for (int i = 0; i < m; ++i) {
            const double a = 0.001 + kTwoPi * ((3 * i) % m) / m;
            l.emplace_back(std::cos(a) * 100, std::sin(a) * 100);
        }
        loops.push_back(l);
        break;
    }
    }
    return loops;
}

template <int Kind>
void BM_CountSweepEvents(benchmark::State& state)
{
    const auto loops = boundary(Kind, static_cast<int>(state.range(0)));
    std::vector<SweepSwLnSegment> base;
    buildSweepSwLnSegments(loops, {}, 1e-6, base, -1.0);
    std::uint64_t events = 0;
    for (auto _ : state) {
        // Each timed call gets a fresh copy of the prebuilt segments, so every iteration sees the
        // same input whatever the call does to its argument.
        auto segs = base;
        countSweepSwLnEvents(segs, 1e-6, &events);
        benchmark::DoNotOptimize(events);
    }
    state.counters["segments"] = static_cast<double>(base.size());
    state.counters["events"] = static_cast<double>(events);
    state.SetComplexityN(static_cast<std::int64_t>(base.size()));
}

template <int Kind>
void BM_Normalize(benchmark::State& state)
{
    const auto loops = boundary(Kind, static_cast<int>(state.range(0)));
    struct Data
    {
        const std::vector<Loop>* loops;
    } data{&loops};
    GeHatchRawAdapter::RequestView view;
    view.primaryPoints = loops.front().data();
    view.primaryPointCount = loops.front().size();
    // Only loops after the first are counted here, since the first goes in as primaryPoints.
    view.loopCount = loops.size() - 1;
    view.userData = &data;
    view.countSweepEvents = true;
    // Reaches the loops through userData and adds one to the index because loop 0 was passed as
    // the primary points.
    view.loopAt = [](std::uint64_t i, GeHatchRawAdapter::PointView* v, std::uint32_t* f, void* user) {
        *v = (*static_cast<Data*>(user)->loops)[i + 1];
        *f = 0;
        return true;
    };
    GeHatchRawAdapter::Result result;
    for (auto _ : state) {
        const bool ok = GeHatchRawAdapter::normalize(view, result);
        benchmark::DoNotOptimize(ok);
    }
    state.counters["loops"] = static_cast<double>(result.fillBoundaryCount());
    state.SetComplexityN(state.range(0));
}

} // namespace

// Kinds: 0 one n-gon, 1 a grid of small squares, 2 concentric squares, 3 a star polygon.
#define HATCH_BENCH(fn, kind)                                                                                 \
    BENCHMARK_TEMPLATE(fn, kind)->Arg(10000)->Arg(30000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity()
HATCH_BENCH(BM_CountSweepEvents, 0);
HATCH_BENCH(BM_CountSweepEvents, 1);
HATCH_BENCH(BM_CountSweepEvents, 2);
HATCH_BENCH(BM_CountSweepEvents, 3);
HATCH_BENCH(BM_Normalize, 0);
HATCH_BENCH(BM_Normalize, 1);
HATCH_BENCH(BM_Normalize, 2);
HATCH_BENCH(BM_Normalize, 3);
