/*
 * Micro-benchmarks of the geometry value types: chained 3D matrix products, transforming 65536
 * points in place, and quaternion slerp with a moving parameter. Each reports items per second.
 */
#include "ShapeKernel/Matrix3d.h"
#include "ShapeKernel/Quaternion.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace mervik::geometry;

static void BM_Matrix3dMultiply(benchmark::State& state)
{
    Matrix3d a = Matrix3d::rotation(0.3, Vector3d(1, 2, 3), Point3d(1, 0, 0));
    const Matrix3d b = Matrix3d::scaling(1.0000001) * Matrix3d::rotation(0.01, Vector3d::kZAxis);
    for (auto _ : state) {
        // Multiplying into a makes every product depend on the previous one, so no iteration's
        // work can be dropped as unused.
        a = a * b;
        benchmark::DoNotOptimize(a);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Matrix3dMultiply);

static void BM_Point3dTransform(benchmark::State& state)
{
    std::vector<Point3d> points(static_cast<std::size_t>(state.range(0)));
    for (std::size_t i = 0; i < points.size(); ++i)
        points[i].set(double(i), double(i % 7), double(i % 13));
    const Matrix3d m = Matrix3d::rotation(0.7, Vector3d(0, 1, 1)) * Matrix3d::translation(Vector3d(1, 2, 3));
    for (auto _ : state) {
        // Points are transformed in place and keep accumulating the transform across iterations,
        // and ClobberMemory makes the writes count.
        for (Point3d& p : points)
            p.transformBy(m);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Point3dTransform)->Arg(1 << 16);

static void BM_QuaternionSlerp(benchmark::State& state)
{
    const Quaternion a0 = Quaternion().set(Matrix3d::rotation(0.2, Vector3d(1, 0, 0)));
    const Quaternion b0 = Quaternion().set(Matrix3d::rotation(2.1, Vector3d(0, 1, 1)));
    double t = 0.0;
    for (auto _ : state) {
        Quaternion a = a0, b = b0;
        benchmark::DoNotOptimize(a.slerp(b, t, true));
        // t climbs in steps of 0.001 to about 1 and then restarts at 0, so about a thousand
        // parameter values recur.
        t = t < 1.0 ? t + 1e-3 : 0.0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QuaternionSlerp);
