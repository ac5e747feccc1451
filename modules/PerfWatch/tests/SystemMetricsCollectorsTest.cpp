/*
 * Tests the Linux metric readers against fake /proc and /sys trees written under fresh
 * directories. SystemRoot::fixture points each reader at such a tree, and the real machine is used
 * through the default root. The cases cover CPU frequency, model name, processor and core counts,
 * system and process memory, raw time samples, and the usage computed from two samples. DRM card
 * enumeration is covered as well, with identical cards merged, virtual cards dropped and
 * per-process video memory added up. A final test checks only that live values are in range or
 * unknown.
 */
#include "SystemMetricsCollectors.h"

#include <TestFiles.h>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace perfwatch;
using tarsilon::test::freshDir;
using tarsilon::test::writeFile;

namespace {
// Bytes in one GiB, for the driver memory files, which hold byte counts.
constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;

// A machine tree: four processors on two cores of one package, 16 GiB with 4 GiB available, a process of 2 GiB.
QString cpuTree(const QString& name, bool cpufreq)
{
    const QString root = freshDir(name);
    // The aggregate line has user 100, nice 0, system 50, idle 800 and iowait 50, 1000 ticks in
    // all, of which 150 are busy.
    writeFile(root + "/proc/stat", "cpu  100 0 50 800 50 0 0 0 0 0\ncpu0 1 2 3 4\n");
    // 16777216 kB is 16 GiB and 4194304 kB is 4 GiB. Used memory is 12 GiB (75%), taken from
    // MemAvailable rather than the 1 kB of MemFree.
    writeFile(root + "/proc/meminfo", "MemTotal:       16777216 kB\nMemFree:  1 kB\nMemAvailable:    4194304 kB\n");
    // 2097152 kB is 2 GiB, which is 12.5% of the 16 GiB total.
    writeFile(root + "/proc/self/status", "Name:\ttest\nVmRSS:\t 2097152 kB\n");
    // The fields are counted after the last ')', so the brackets and spaces in the name don't
    // shift them. utime 300 and stime 200 add up to 500 ticks of CPU time.
    writeFile(root + "/proc/self/stat", "42 (a (b) c) S 1 2 3 4 5 6 7 8 9 10 300 200 0 0\n");
    QByteArray cpuinfo;
    for (int i = 0; i < 4; ++i) {
        // Without cpufreq the expected values come from these lines. The mean of 2000, 2100, 2200
        // and 2300 MHz is 2.15 GHz. The expected base of 2.0 shows that the "2.40GHz" in the model
        // name is not what is used.
        cpuinfo += "processor\t: " + QByteArray::number(i) + "\nmodel name\t: Test CPU @ 2.40GHz\ncpu MHz\t\t: "
            + QByteArray::number(2000 + i * 100) + ".000\n\n";
        const QString cpu = root + "/sys/devices/system/cpu/cpu" + QString::number(i);
        writeFile(cpu + "/topology/physical_package_id", "0\n");
        // Processors 0 and 1 share core 0, and 2 and 3 share core 1, all in package 0. That gives
        // 2 physical cores.
        writeFile(cpu + "/topology/core_id", QByteArray::number(i / 2) + "\n");
        if (cpufreq) {
            // cpufreq values are in kHz: a base of 3.0 GHz, and current values of 3.0, 3.2, 3.4
            // and 3.6 GHz that average to 3.3.
            writeFile(cpu + "/cpufreq/base_frequency", "3000000\n");
            writeFile(cpu + "/cpufreq/cpuinfo_max_freq", "4500000\n");
            writeFile(cpu + "/cpufreq/scaling_cur_freq", QByteArray::number(3000000 + i * 200000) + "\n");
        }
    }
    writeFile(root + "/sys/devices/system/cpu/online", "0-3\n");
    writeFile(root + "/proc/cpuinfo", cpuinfo);
    return root;
}

// Writes the uevent file of DRM card n, which holds its driver and PCI identity.
void card(const QString& root, int n, const QByteArray& uevent)
{
    writeFile(root + "/sys/class/drm/card" + QString::number(n) + "/device/uevent", uevent);
}
} // namespace

TEST(SystemMetricsCollectors, CpuAndMemoryOnFixtureTrees)
{
    struct Case
    {
        const char* label;
        bool cpufreq;
        double base;
        double current;
    };
    for (const Case& c : {Case{"cpufreq present", true, 3.0, 3.3}, Case{"cpufreq absent", false, 2.0, 2.15}}) {
        SCOPED_TRACE(c.label);
        const SystemRoot root = SystemRoot::fixture(cpuTree(c.label, c.cpufreq).toStdString());
        EXPECT_NEAR(readBaseFrequencyGHz(root), c.base, 1e-9);
        EXPECT_NEAR(readCurrentFrequencyGHz(root), c.current, 1e-9);
        EXPECT_EQ(readCpuModelName(root), "Test CPU @ 2.40GHz");
        EXPECT_EQ(countLogicalProcessors(root), 4);
        EXPECT_EQ(countPhysicalCores(root), 2);

        const MetricValue system = readSystemMemory(root);
        EXPECT_NEAR(system.value, 12.0, 1e-9);
        EXPECT_NEAR(system.total, 16.0, 1e-9);
        EXPECT_NEAR(system.percent, 75.0, 1e-9);
        const MetricValue process = readProcessMemory(root);
        EXPECT_NEAR(process.value, 2.0, 1e-9);
        EXPECT_NEAR(process.percent, 12.5, 1e-9);

        SystemTimesSample times;
        ASSERT_TRUE(sampleSystemTimes(times, root));
        // Samples are converted from clock ticks to 100-ns units, so each tick is 10^7 divided by
        // the tick rate.
        const std::uint64_t tick = 10000000u / sysconf(_SC_CLK_TCK);
        EXPECT_EQ(times.total, 1000u * tick);
        EXPECT_EQ(times.busy, 150u * tick) << "idle and iowait are not busy";
        ProcessTimesSample self;
        ASSERT_TRUE(sampleProcessTimes(self, root)) << "a command name with brackets and spaces";
        EXPECT_EQ(self.cpuTime, 500u * tick);
    }

    // Nothing there: every value unknown, nothing thrown.
    const SystemRoot empty = SystemRoot::fixture(freshDir("empty").toStdString());
    EXPECT_EQ(readBaseFrequencyGHz(empty), -1.0);
    EXPECT_EQ(readCurrentFrequencyGHz(empty), -1.0);
    EXPECT_EQ(readCpuModelName(empty), "");
    EXPECT_EQ(countPhysicalCores(empty), -1);
    EXPECT_EQ(countLogicalProcessors(empty), -1);
    EXPECT_EQ(readSystemMemory(empty), MetricValue());
    EXPECT_EQ(readProcessMemory(empty), MetricValue());
    EXPECT_TRUE(collectGpuAdapters(true, true, true, empty).empty());
}

TEST(SystemMetricsCollectors, UsagesFromTwoSamples)
{
    struct Case
    {
        const char* label;
        ProcessTimesSample a, b;
        int processors;
        double expected;
    };
    // Each sample is {cpu time, wall time}. Usage is the CPU delta over the wall delta times the
    // processor count. In the first case 2000 / (1000 × 4) gives 50%. A count of 0 is taken as 1,
    // results over 100 are clamped, and a CPU delta that goes backwards or a zero wall delta gives
    // -1.
    const Case cases[] = {
        {"two of four processors busy", {0, 1000}, {2000, 2000}, 4, 50.0},
        {"no processor count counts as one", {0, 1000}, {500, 2000}, 0, 50.0},
        {"limited to 100", {0, 1000}, {5000, 2000}, 1, 100.0},
        {"cpu time going back is unknown", {10, 1000}, {5, 2000}, 1, -1.0},
        {"no wall time passed is unknown", {0, 1000}, {10, 1000}, 1, -1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const MetricValue v = computeProcessUsage(c.a, c.b, c.processors);
        EXPECT_EQ(v.value, c.expected);
        // A known usage has a total of 100, and an unknown one has -1.
        EXPECT_EQ(v.total, c.expected < 0 ? -1.0 : 100.0);
    }
    // Each sample is {busy, total}: a busy delta of 50 over a total delta of 100 gives 50%. An
    // unchanged total or a falling busy count gives the default, unknown value.
    EXPECT_EQ(computeSystemUsage({100, 1000}, {150, 1100}), MetricValue::usage(50.0));
    EXPECT_EQ(computeSystemUsage({100, 1000}, {150, 1000}), MetricValue());
    EXPECT_EQ(computeSystemUsage({100, 1000}, {90, 1100}), MetricValue());
}

TEST(SystemMetricsCollectors, GraphicsAdaptersFromDrmCards)
{
    const QString root = freshDir("drm");
    const QString drm = root + "/sys/class/drm";
    // card0: a discrete card with the driver's usage and memory files, driving a display.
    card(root, 0, "DRIVER=amdgpu\nPCI_ID=1002:73BF\nPCI_SLOT_NAME=0000:03:00.0\n");
    // The reading of 250 is above 100; the counters clamp it to 100.
    writeFile(drm + "/card0/device/gpu_busy_percent", "250\n");
    // 8 GiB of VRAM with 2 GiB used, and 8 GiB of GTT with 1 GiB used. These become dedicated {2,
    // 8, 25%}, shared {1, 8, 12.5%} and combined memory {3, 16, 18.75%}.
    writeFile(drm + "/card0/device/mem_info_vram_total", QByteArray::number(8 * kGiB, 'f', 0));
    writeFile(drm + "/card0/device/mem_info_vram_used", QByteArray::number(2 * kGiB, 'f', 0));
    writeFile(drm + "/card0/device/mem_info_gtt_total", QByteArray::number(8 * kGiB, 'f', 0));
    writeFile(drm + "/card0/device/mem_info_gtt_used", QByteArray::number(1 * kGiB, 'f', 0));
    // A connected connector named after card0 marks that adapter active. Card1's only connector is
    // disconnected, so it stays inactive.
    writeFile(drm + "/card0-DP-1/status", "connected\n");
    writeFile(drm + "/card0-HDMI-A-1/status", "disconnected\n");
    // Two identical cards without usage files, and a virtual card without a PCI device.
    card(root, 1, "DRIVER=i915\nPCI_ID=8086:4680\nPCI_SLOT_NAME=0000:00:02.0\n");
    writeFile(drm + "/card1-eDP-1/status", "disconnected\n");
    card(root, 2, "DRIVER=i915\nPCI_ID=8086:4680\nPCI_SLOT_NAME=0000:00:03.0\n");
    card(root, 3, "DRIVER=vkms\n");
    // This process holds 512 MiB of video memory on card0, reported by two descriptors of one client.
    const QByteArray fdinfo = "pos:\t0\ndrm-driver:\tamdgpu\ndrm-pdev:\t0000:03:00.0\ndrm-client-id:\t7\n"
                              "drm-memory-vram:\t524288 KiB\ndrm-memory-gtt:\t0 KiB\n";
    writeFile(root + "/proc/self/fdinfo/5", fdinfo);
    writeFile(root + "/proc/self/fdinfo/6", fdinfo);

    const SystemRoot sys = SystemRoot::fixture(root.toStdString());
    // Counters are keyed by PCI slot name. Only card0 has a usage file, so there is one entry.
    const auto counters = collectGpuCounters(true, true, sys);
    ASSERT_EQ(counters.size(), 1u);
    EXPECT_EQ(counters.at("0000:03:00.0").usagePercent, 100.0) << "250 % is stored as 100 %";

    const auto adapters = collectGpuAdapters(true, true, true, sys);
    ASSERT_EQ(adapters.size(), 2u) << "the second card of one name and the virtual card are left out";
    const GpuAdapterSnapshot& a = adapters[0];
    EXPECT_EQ(a.name, "amdgpu (1002:73BF)");
    EXPECT_TRUE(a.active);
    EXPECT_EQ(a.usage, MetricValue::usage(100.0));
    EXPECT_EQ(a.dedicated, (MetricValue{2.0, 8.0, 25.0}));
    EXPECT_EQ(a.shared, (MetricValue{1.0, 8.0, 12.5}));
    EXPECT_EQ(a.memory, (MetricValue{3.0, 16.0, 18.75}));
    EXPECT_EQ(a.processDedicated, (MetricValue{0.5, 8.0, 6.25}));
    EXPECT_EQ(a.processShared, (MetricValue{0.0, 8.0, 0.0}));
    EXPECT_EQ(a.processMemory, (MetricValue{0.5, 16.0, 3.125}));

    const GpuAdapterSnapshot& b = adapters[1];
    EXPECT_EQ(b.name, "i915 (8086:4680)");
    EXPECT_FALSE(b.active);
    EXPECT_EQ(b.usage, MetricValue());
    EXPECT_EQ(b.memory, MetricValue());
    EXPECT_EQ(b.dedicatedCapacityGiB, -1.0);
    EXPECT_EQ(b.processMemory, MetricValue());

    // Without usage or memory asked for, those stay unknown.
    EXPECT_EQ(collectGpuAdapters(false, false, false, sys)[0].usage, MetricValue());
}

TEST(SystemMetricsCollectors, ThisMachineGivesValuesInRangeOrUnknown)
{
    // A metric passes if it is entirely unknown, or if it has a positive total and a percentage
    // within 0 to 100.
    const auto percentOrUnknown = [](const MetricValue& v) {
        return v == MetricValue() || (v.percent >= 0 && v.percent <= 100 && v.total > 0);
    };
    ProcessTimesSample p0, p1;
    SystemTimesSample s0, s1;
    ASSERT_TRUE(sampleProcessTimes(p0));
    ASSERT_TRUE(sampleSystemTimes(s0));
    // The volatile accumulator keeps the loop from being optimised away. The loop and the sleep
    // make both CPU time and wall time advance between the two samples.
    volatile double spin = 0;
    for (int i = 0; i < 2000000; ++i)
        spin = spin + i;
    usleep(20000);
    ASSERT_TRUE(sampleProcessTimes(p1));
    ASSERT_TRUE(sampleSystemTimes(s1));
    EXPECT_TRUE(percentOrUnknown(computeProcessUsage(p0, p1, countLogicalProcessors())));
    EXPECT_TRUE(percentOrUnknown(computeSystemUsage(s0, s1)));
    for (double ghz : {readBaseFrequencyGHz(), readCurrentFrequencyGHz()})
        EXPECT_TRUE(ghz == -1.0 || (ghz >= 0.1 && ghz <= 10.0)) << ghz;
    EXPECT_GE(countLogicalProcessors(), 1);
    const int cores = countPhysicalCores();
    EXPECT_TRUE(cores == -1 || (cores >= 1 && cores <= countLogicalProcessors()));
    const MetricValue system = readSystemMemory();
    EXPECT_TRUE(percentOrUnknown(system));
    EXPECT_GT(system.value, 0.0) << "this machine has /proc/meminfo";
    EXPECT_GT(readProcessMemory().value, 0.0);
    for (const GpuAdapterSnapshot& a : collectGpuAdapters(true, true, true)) {
        SCOPED_TRACE(a.name);
        EXPECT_TRUE(percentOrUnknown(a.usage));
        // Memory may also have an unknown used value while other parts of it are set.
        EXPECT_TRUE(percentOrUnknown(a.memory) || a.memory.value == -1.0);
    }
}
