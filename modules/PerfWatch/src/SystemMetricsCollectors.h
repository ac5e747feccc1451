#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The free functions that read this machine's CPU, memory and graphics-adapter figures for the monitor
// worker. They keep no state between calls, never throw, and report every value they cannot obtain as -1
// (an empty string or list for texts and lists). They read /proc and /sys below a SystemRoot, so tests run
// them on fixture trees. Any thread; they only read files.
namespace perfwatch {

// Where the collectors read. The live root reads "/" and asks the kernel directly for what has no file
// (this process's CPU clock, the affinity mask); a fixture root reads only files below `path`.
struct SystemRoot
{
    std::string path;   // prefix of "/proc", "/sys"; empty for the live system
    bool live = true;

    static SystemRoot fixture(std::string folder) { return {std::move(folder), false}; }
    std::string file(const std::string& absolute) const { return path + absolute; }
};

struct MetricValue
{
    double value = -1.0;
    double total = -1.0;
    double percent = -1.0;

    static MetricValue usage(double percent) { return {percent, 100.0, percent}; }
    bool operator==(const MetricValue& o) const { return value == o.value && total == o.total && percent == o.percent; }
};

// Counts of 100 ns.
struct ProcessTimesSample
{
    std::uint64_t cpuTime = 0;
    std::uint64_t wallTime = 0;
};

struct SystemTimesSample
{
    std::uint64_t busy = 0;
    std::uint64_t total = 0;
};

struct GpuCounterSample
{
    double usagePercent = -1.0;
    double dedicatedUsageGiB = -1.0;
    double sharedUsageGiB = -1.0;
};

struct GpuAdapterSnapshot
{
    std::string name;
    bool active = false;
    MetricValue processMemory;
    MetricValue usage;
    MetricValue memory;
    MetricValue processDedicated;
    MetricValue dedicated;
    double dedicatedCapacityGiB = -1.0;
    MetricValue processShared;
    MetricValue shared;
    double sharedCapacityGiB = -1.0;
};

bool sampleProcessTimes(ProcessTimesSample& out, const SystemRoot& root = {});
bool sampleSystemTimes(SystemTimesSample& out, const SystemRoot& root = {});
// Process CPU share of the whole machine: divided by `processors` (below 2 counts as 1).
MetricValue computeProcessUsage(const ProcessTimesSample& previous, const ProcessTimesSample& current, int processors);
MetricValue computeSystemUsage(const SystemTimesSample& previous, const SystemTimesSample& current);

// GHz between 0.1 and 10, else -1.
double readBaseFrequencyGHz(const SystemRoot& root = {});
double readCurrentFrequencyGHz(const SystemRoot& root = {});
std::string readCpuModelName(const SystemRoot& root = {});
int countPhysicalCores(const SystemRoot& root = {});
int countLogicalProcessors(const SystemRoot& root = {});

MetricValue readProcessMemory(const SystemRoot& root = {});
MetricValue readSystemMemory(const SystemRoot& root = {});

// Adapter key (the PCI slot name) -> the driver's usage and memory figures.
std::map<std::string, GpuCounterSample> collectGpuCounters(bool usage, bool memory, const SystemRoot& root = {});
// The PCI display adapters under /sys/class/drm in card order; cards without a PCI device (software and
// virtual ones) are skipped, and a card whose name equals an earlier card's is dropped.
std::vector<GpuAdapterSnapshot> collectGpuAdapters(bool usage, bool memory, bool processMemory,
                                                   const SystemRoot& root = {});

} // namespace perfwatch
