// One monitor sample of this machine with every switch on: CPU times, frequencies and static details,
// memory, and every graphics adapter with its usage and memory files.
#include "MonitorWorker.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

namespace {

MonitorRequest everything()
{
    MonitorRequest r;
    r.cpu = r.cpuSystemUsage = r.cpuFrequency = r.cpuProcessUsage = r.cpuStaticDetails = true;
    r.memory = r.memorySystemUsage = r.memoryProcessUsage = true;
    r.gpu = r.gpuUsage = r.gpuMemory = r.gpuProcessMemory = r.gpuDedicatedSharedMemory = true;
    return r;
}

void MonitorSampleEverySwitchOn(benchmark::State& state)
{
    MonitorWorker worker(everything());
    int adapters = 0;
    QObject::connect(&worker, &MonitorWorker::dataReady, [&](const MonitorResult& result) {
        adapters = int(result.gpus.size());
        benchmark::DoNotOptimize(result.systemMemory.value);
    });
    worker.onCollect();   // the first sample only sets the CPU-time baseline
    for (auto _ : state)
        worker.onCollect();
    state.counters["adapters"] = adapters;
}
BENCHMARK(MonitorSampleEverySwitchOn)->Unit(benchmark::kMicrosecond);

} // namespace
