/*
 * Turns /proc and /sys text, read through SystemRoot::file, into numbers, with -1 or an empty
 * MetricValue wherever a read or parse fails. CPU usage needs two samples. sampleProcessTimes and
 * sampleSystemTimes return cumulative counters in 100 ns units, and computeProcessUsage or
 * computeSystemUsage turn a previous/current pair into a percent, so callers must keep the earlier
 * sample. Static CPU details and memory come from single reads. GPU data comes from DRM card
 * folders keyed by PCI slot: collectGpuCounters gathers live usage and memory, and
 * collectGpuAdapters adds capacities, connection state and this process's fdinfo memory, joining
 * the counters by slot.
 */
#include "SystemMetricsCollectors.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <set>
#include <sstream>
#include <time.h>
#include <unistd.h>

#include <sched.h>

namespace perfwatch {
namespace {

// Multiply bytes by this to get GiB; for example, 2147483648 bytes gives 2.0.
constexpr double kGiB = 1.0 / (1024.0 * 1024.0 * 1024.0);

bool readText(const std::string& path, std::string& out)
{
    // Binary mode keeps the text byte for byte. The function returns false only when the file
    // cannot be opened, and an empty file still yields true with empty text.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return true;
}

std::string trimmed(const std::string& s)
{
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return {};
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// A whole-number file (sysfs attributes); false when missing or not a number.
bool readNumber(const std::string& path, double& out)
{
    std::string text;
    if (!readText(path, text))
        return false;
    text = trimmed(text);
    if (text.empty())
        return false;
    // errno is cleared so that only this call's ERANGE rejects an overflowing value. The end
    // checks reject text with no digits and trailing text such as "12abc".
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || *end != '\0')
        return false;
    out = static_cast<double>(v);
    return true;
}

std::vector<std::string> listDir(const std::string& path)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(path.c_str())) {
        while (dirent* e = readdir(d)) {
            // Entries starting with '.' are skipped. The sort is by text, so "card10" comes before
            // "card2", and callers needing numeric order sort again. A missing folder gives an
            // empty list.
            if (e->d_name[0] != '.')
                names.emplace_back(e->d_name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Digits after `prefix` make up the rest of `name` (cpu12, card1).
bool numberedName(const std::string& name, const char* prefix, int& number)
{
    const size_t n = std::strlen(prefix);
    // The name must be longer than the prefix, so a bare "cpu" fails. "cpufreq" fails the digit
    // test, and more than 6 digits are refused so atoi stays in int range. For example, "cpu12"
    // gives 12.
    if (name.size() <= n || name.compare(0, n, prefix) != 0)
        return false;
    if (!std::all_of(name.begin() + n, name.end(), [](char c) { return c >= '0' && c <= '9'; }) || name.size() - n > 6)
        return false;
    number = std::atoi(name.c_str() + n);
    return true;
}

// The value of "key : value" lines (/proc/cpuinfo, /proc/meminfo, status, fdinfo) for each occurrence.
std::vector<std::string> fieldValues(const std::string& text, const std::string& key)
{
    std::vector<std::string> values;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Lines are split at their first colon and the trimmed key must match exactly. Every match
        // is kept in file order, so /proc/cpuinfo yields one "cpu MHz" per processor.
        const auto colon = line.find(':');
        if (colon == std::string::npos || trimmed(line.substr(0, colon)) != key)
            continue;
        values.push_back(trimmed(line.substr(colon + 1)));
    }
    return values;
}

double leadingNumber(const std::string& text)
{
    std::istringstream in(text);
    // The classic locale makes "2400.000" parse with a dot whatever the global locale is. Text
    // that does not start with a number gives -1.
    in.imbue(std::locale::classic());
    double v = -1.0;
    if (!(in >> v))
        return -1.0;
    return v;
}

// "1234 kB" field of a /proc file in bytes, or -1.
double kibField(const std::string& text, const std::string& key)
{
    const auto values = fieldValues(text, key);
    if (values.empty())
        return -1.0;
    // Only the first occurrence counts; for example, "MemTotal: 16384 kB" gives 16777216 bytes.
    const double kib = leadingNumber(values.front());
    return kib < 0 ? -1.0 : kib * 1024.0;
}

double inRangeGHz(double ghz)
{
    // Applies to both frequency readers, so an implausible reading becomes -1 instead of being
    // shown.
    return (ghz >= 0.1 && ghz <= 10.0) ? ghz : -1.0;
}

std::uint64_t ticksTo100ns(std::uint64_t ticks)
{
    // Ticks per second are fetched once. The value is clamped to at least 1, so a failing sysconf
    // (-1) cannot make the divisor zero. At 100 ticks per second, each tick is 100000 units of 100
    // ns.
    static const long hz = std::max(1L, sysconf(_SC_CLK_TCK));
    return ticks * (10000000ULL / static_cast<std::uint64_t>(hz));
}

// Processor numbers this process may run on (live: the affinity mask), else every cpuN folder.
std::vector<int> processorIds(const SystemRoot& root)
{
    std::vector<int> ids;
    // In the live case the affinity mask can be narrower than the installed processors, so counts
    // and frequencies reflect what this process may use. A fixture root, or a failing affinity
    // call, falls back to the cpuN folder names.
    if (root.live) {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof(set), &set) == 0) {
            for (int i = 0; i < CPU_SETSIZE; ++i) {
                if (CPU_ISSET(i, &set))
                    ids.push_back(i);
            }
            return ids;
        }
    }
    for (const std::string& name : listDir(root.file("/sys/devices/system/cpu"))) {
        int n = 0;
        if (numberedName(name, "cpu", n))
            ids.push_back(n);
    }
    // The sort is needed because listDir orders by text (cpu10 before cpu2).
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::string cpuFile(const SystemRoot& root, int cpu, const char* leaf)
{
    return root.file("/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/" + leaf);
}

MetricValue ofTotal(double usedBytes, double totalBytes)
{
    // A negative used value or a non-positive total gives an all -1 value. For example, 4 GiB used
    // of 16 GiB gives {4, 16, 25}.
    if (usedBytes < 0 || totalBytes <= 0)
        return {};
    return {usedBytes * kGiB, totalBytes * kGiB, usedBytes / totalBytes * 100.0};
}

double clampPercent(double u)
{
    return std::min(100.0, std::max(0.0, u));
}

} // namespace

bool sampleProcessTimes(ProcessTimesSample& out, const SystemRoot& root)
{
    timespec wall{};
    // The wall time is written before any failure return, so on false `out` may hold a new
    // wallTime with an old cpuTime. Both times are in 100 ns units.
    clock_gettime(CLOCK_REALTIME, &wall);
    out.wallTime = static_cast<std::uint64_t>(wall.tv_sec) * 10000000ULL + static_cast<std::uint64_t>(wall.tv_nsec) / 100;
    if (root.live) {
        timespec cpu{};
        if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu) != 0)
            return false;
        out.cpuTime = static_cast<std::uint64_t>(cpu.tv_sec) * 10000000ULL + static_cast<std::uint64_t>(cpu.tv_nsec) / 100;
        return true;
    }
    // utime and stime are fields 14 and 15 of /proc/self/stat, counted after the command's closing ")".
    std::string stat;
    if (!readText(root.file("/proc/self/stat"), stat))
        return false;
    // rfind is used because the command name inside the parentheses may itself contain ')' or
    // spaces. Everything after the last ')' starts at field 3.
    const auto close = stat.rfind(')');
    if (close == std::string::npos)
        return false;
    std::istringstream in(stat.substr(close + 1));
    std::string field;
    std::uint64_t utime = 0, stime = 0;
    // i numbers the tokens as the stat fields: the first token after ")" is field 3, so utime is
    // reached at i == 14 and stime at 15. Fewer tokens than that return false.
    for (int i = 3; i <= 15 && (in >> field); ++i) {
        if (i == 14)
            utime = std::strtoull(field.c_str(), nullptr, 10);
        if (i == 15) {
            stime = std::strtoull(field.c_str(), nullptr, 10);
            out.cpuTime = ticksTo100ns(utime + stime);
            return true;
        }
    }
    return false;
}

bool sampleSystemTimes(SystemTimesSample& out, const SystemRoot& root)
{
    std::string stat;
    if (!readText(root.file("/proc/stat"), stat))
        return false;
    std::istringstream in(stat);
    std::string label;
    // Only the aggregate line counts. It is the first line and its label must be exactly "cpu",
    // not cpu0.
    if (!(in >> label) || label != "cpu")
        return false;
    // user nice system idle iowait irq softirq steal (guest time is already inside user and nice)
    std::uint64_t v[8] = {};
    for (auto& x : v) {
        if (!(in >> x))
            return false;
    }
    const std::uint64_t total = v[0] + v[1] + v[2] + v[3] + v[4] + v[5] + v[6] + v[7];
    // Idle covers idle plus iowait. For example, ticks {50,0,30,900,20,0,0,0} give a total of
    // 1000, idle 920 and busy 80, each then converted to 100 ns units.
    const std::uint64_t idle = v[3] + v[4];
    out.total = ticksTo100ns(total);
    out.busy = ticksTo100ns(total - idle);
    return true;
}

MetricValue computeProcessUsage(const ProcessTimesSample& previous, const ProcessTimesSample& current, int processors)
{
    // current must follow previous. A CPU counter that went back, or no elapsed wall time, gives
    // an empty value instead of a division by zero.
    if (current.cpuTime < previous.cpuTime || previous.wallTime >= current.wallTime)
        return {};
    // For example, 2e7 units of CPU time over 1e7 of wall time is 200%. Divided by 8 processors,
    // that gives 25% of the machine.
    const double n = processors < 2 ? 1.0 : processors;
    const double u = static_cast<double>(current.cpuTime - previous.cpuTime)
        / static_cast<double>(current.wallTime - previous.wallTime) * 100.0 / n;
    return MetricValue::usage(clampPercent(u));
}

MetricValue computeSystemUsage(const SystemTimesSample& previous, const SystemTimesSample& current)
{
    // The total must strictly grow, which also keeps the divisor above zero.
    if (current.busy < previous.busy || current.total <= previous.total)
        return {};
    const double u = static_cast<double>(current.busy - previous.busy)
        / static_cast<double>(current.total - previous.total) * 100.0;
    return MetricValue::usage(clampPercent(u));
}

double readBaseFrequencyGHz(const SystemRoot& root)
{
    const std::vector<int> ids = processorIds(root);
    // With no processor ids found, cpu0 is tried.
    const int first = ids.empty() ? 0 : ids.front();
    double khz = 0;
    for (const char* leaf : {"cpufreq/base_frequency", "cpufreq/cpuinfo_max_freq"}) {
        // The sysfs values are in kHz, so 3600000 gives 3.6 GHz. Each file is accepted only if its
        // value falls in range; otherwise the next file is tried, and then the first "cpu MHz"
        // entry of /proc/cpuinfo.
        if (readNumber(cpuFile(root, first, leaf), khz) && inRangeGHz(khz / 1e6) > 0)
            return khz / 1e6;
    }
    std::string cpuinfo;
    if (readText(root.file("/proc/cpuinfo"), cpuinfo)) {
        const auto mhz = fieldValues(cpuinfo, "cpu MHz");
        if (!mhz.empty())
            return inRangeGHz(leadingNumber(mhz.front()) / 1000.0);
    }
    return -1.0;
}

double readCurrentFrequencyGHz(const SystemRoot& root)
{
    double sum = 0;
    int count = 0;
    // This averages scaling_cur_freq over the allowed processors, skipping unreadable or zero
    // entries. For example, 2000000 and 3000000 kHz give 2.5 GHz. An out-of-range average falls
    // through to the mean of the cpuinfo "cpu MHz" values.
    for (int cpu : processorIds(root)) {
        double khz = 0;
        if (readNumber(cpuFile(root, cpu, "cpufreq/scaling_cur_freq"), khz) && khz > 0) {
            sum += khz;
            ++count;
        }
    }
    if (count > 0) {
        const double ghz = inRangeGHz(sum / count / 1e6);
        if (ghz > 0)
            return ghz;
    }
    std::string cpuinfo;
    if (!readText(root.file("/proc/cpuinfo"), cpuinfo))
        return -1.0;
    sum = 0;
    count = 0;
    for (const std::string& v : fieldValues(cpuinfo, "cpu MHz")) {
        const double mhz = leadingNumber(v);
        if (mhz > 0) {
            sum += mhz;
            ++count;
        }
    }
    return count > 0 ? inRangeGHz(sum / count / 1000.0) : -1.0;
}

std::string readCpuModelName(const SystemRoot& root)
{
    std::string cpuinfo;
    if (!readText(root.file("/proc/cpuinfo"), cpuinfo))
        return {};
    // Keys are tried in this order. A later key is used only when the earlier ones are missing or
    // have an empty first value.
    for (const char* key : {"model name", "Model", "Hardware"}) {
        const auto names = fieldValues(cpuinfo, key);
        if (!names.empty() && !names.front().empty())
            return names.front();
    }
    return {};
}

int countPhysicalCores(const SystemRoot& root)
{
    // Counting distinct (package, core) pairs folds processors that share a core, so 8 logical
    // processors with 2 per core give 4. A processor lacking either file is skipped, and if none
    // is found the result is -1.
    std::set<std::pair<std::string, std::string>> cores;
    for (int cpu : processorIds(root)) {
        std::string package, core;
        if (!readText(cpuFile(root, cpu, "topology/physical_package_id"), package)
            || !readText(cpuFile(root, cpu, "topology/core_id"), core))
            continue;
        cores.emplace(trimmed(package), trimmed(core));
    }
    return cores.empty() ? -1 : static_cast<int>(cores.size());
}

int countLogicalProcessors(const SystemRoot& root)
{
    const size_t n = processorIds(root).size();
    return n == 0 ? -1 : static_cast<int>(n);
}

MetricValue readProcessMemory(const SystemRoot& root)
{
    std::string status, meminfo;
    if (!readText(root.file("/proc/self/status"), status) || !readText(root.file("/proc/meminfo"), meminfo))
        return {};
    // The process's resident set size is measured against total RAM.
    return ofTotal(kibField(status, "VmRSS"), kibField(meminfo, "MemTotal"));
}

MetricValue readSystemMemory(const SystemRoot& root)
{
    std::string meminfo;
    if (!readText(root.file("/proc/meminfo"), meminfo))
        return {};
    const double total = kibField(meminfo, "MemTotal");
    const double available = kibField(meminfo, "MemAvailable");
    if (total <= 0 || available < 0)
        return {};
    // Used memory is MemTotal minus MemAvailable. For example, 16 GiB total with 6 available gives
    // 10 GiB at 62.5%.
    return ofTotal(total - available, total);
}

namespace {

struct DrmCard
{
    std::string dir;      // /sys/class/drm/cardN
    std::string slot;     // PCI slot name, the adapter key
    std::string name;
};

std::vector<DrmCard> pciCards(const SystemRoot& root)
{
    std::vector<std::pair<int, DrmCard>> cards;
    const std::string base = root.file("/sys/class/drm");
    // Only names of the form cardN pass numberedName, so connector entries such as card0-DP-1 are
    // skipped because their suffix is not all digits.
    for (const std::string& entry : listDir(base)) {
        int n = 0;
        if (!numberedName(entry, "card", n))
            continue;
        DrmCard card;
        card.dir = base + "/" + entry;
        std::string uevent;
        if (!readText(card.dir + "/device/uevent", uevent))
            continue;
        // uevent lines are KEY=value
        std::istringstream in(uevent);
        std::string line, driver, pciId;
        while (std::getline(in, line)) {
            // rfind(prefix, 0) == 0 is a starts-with test. The substr offsets 14 and 7 are the
            // lengths of the matched prefixes.
            if (line.rfind("PCI_SLOT_NAME=", 0) == 0)
                card.slot = trimmed(line.substr(14));
            else if (line.rfind("DRIVER=", 0) == 0)
                driver = trimmed(line.substr(7));
            else if (line.rfind("PCI_ID=", 0) == 0)
                pciId = trimmed(line.substr(7));
        }
        if (card.slot.empty())
            continue;  // no PCI device: a software or virtual card
        // The name becomes "driver (pciId)", or whichever of the two is present, or empty when
        // both are missing.
        card.name = driver.empty() ? pciId : (pciId.empty() ? driver : driver + " (" + pciId + ")");
        cards.emplace_back(n, card);
    }
    // Sorting by card number gives numeric order (card2 before card10), which listDir's text order
    // does not.
    std::sort(cards.begin(), cards.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<DrmCard> out;
    for (auto& c : cards)
        out.push_back(std::move(c.second));
    return out;
}

bool anyConnectorConnected(const DrmCard& card)
{
    // Connectors are sibling entries named after the card plus "-", for example card0-HDMI-A-1,
    // each with a status file.
    const std::string base = card.dir.substr(0, card.dir.rfind('/'));
    const std::string prefix = card.dir.substr(card.dir.rfind('/') + 1) + "-";
    for (const std::string& entry : listDir(base)) {
        std::string status;
        if (entry.rfind(prefix, 0) == 0 && readText(base + "/" + entry + "/status", status)
            && trimmed(status) == "connected")
            return true;
    }
    return false;
}

// This process's local (vram) and system (gtt) memory on the device `slot` from its DRM file descriptors,
// each client counted once; -1 when no descriptor reports it.
std::pair<double, double> processGpuMemory(const SystemRoot& root, const std::string& slot)
{
    const std::string dir = root.file("/proc/self/fdinfo");
    std::set<std::string> clients;
    double local = -1, system = -1;
    for (const std::string& fd : listDir(dir)) {
        std::string info;
        if (!readText(dir + "/" + fd, info))
            continue;
        const auto pdev = fieldValues(info, "drm-pdev");
        const auto client = fieldValues(info, "drm-client-id");
        // A descriptor counts only if its drm-pdev matches this slot and its drm-client-id has not
        // been seen yet. Several descriptors can share one client, and counting each would add
        // that client's memory more than once.
        if (pdev.empty() || pdev.front() != slot || client.empty() || !clients.insert(client.front()).second)
            continue;
        const auto add = [](double& acc, const std::vector<std::string>& v) {
            if (v.empty())
                return;
            // The unit is read from the text: KiB is multiplied by 1024, MiB by 1048576, and
            // anything else is taken as bytes, so "512 MiB" gives 536870912. acc starts at -1, so
            // the first value replaces it instead of adding to it.
            double n = leadingNumber(v.front());
            if (n < 0)
                return;
            if (v.front().find("KiB") != std::string::npos)
                n *= 1024.0;
            else if (v.front().find("MiB") != std::string::npos)
                n *= 1024.0 * 1024.0;
            acc = std::max(acc, 0.0) + n;
        };
        add(local, fieldValues(info, "drm-memory-vram"));
        add(system, fieldValues(info, "drm-memory-gtt"));
    }
    return {local, system};
}

} // namespace

std::map<std::string, GpuCounterSample> collectGpuCounters(bool usage, bool memory, const SystemRoot& root)
{
    std::map<std::string, GpuCounterSample> counters;
    // With neither flag set, no sysfs file is touched.
    if (!usage && !memory)
        return counters;
    for (const DrmCard& card : pciCards(root)) {
        GpuCounterSample sample;
        double v = 0;
        // The busy percent is capped at 100. The memory files are in bytes and are converted to
        // GiB.
        if (usage && readNumber(card.dir + "/device/gpu_busy_percent", v))
            sample.usagePercent = std::min(100.0, v);
        if (memory && readNumber(card.dir + "/device/mem_info_vram_used", v))
            sample.dedicatedUsageGiB = v * kGiB;
        if (memory && readNumber(card.dir + "/device/mem_info_gtt_used", v))
            sample.sharedUsageGiB = v * kGiB;
        // A card enters the map only if at least one read succeeded. The map is keyed by PCI slot,
        // which is how collectGpuAdapters joins it.
        if (sample.usagePercent >= 0 || sample.dedicatedUsageGiB >= 0 || sample.sharedUsageGiB >= 0)
            counters[card.slot] = sample;
    }
    return counters;
}

std::vector<GpuAdapterSnapshot> collectGpuAdapters(bool usage, bool memory, bool processMemory, const SystemRoot& root)
{
    const auto counters = (usage || memory) ? collectGpuCounters(usage, memory, root)
                                            : std::map<std::string, GpuCounterSample>();
    std::vector<GpuAdapterSnapshot> adapters;
    std::set<std::string> names;
    for (const DrmCard& card : pciCards(root)) {
        // Cards with the same name are shown once. Cards with an empty name are never dropped this
        // way.
        if (!card.name.empty() && !names.insert(card.name).second)
            continue;
        GpuAdapterSnapshot s;
        s.name = card.name;
        s.active = anyConnectorConnected(card);
        double g = -1, h = -1;
        if (readNumber(card.dir + "/device/mem_info_vram_total", g) && g > 0)
            s.dedicatedCapacityGiB = g * kGiB;
        if (readNumber(card.dir + "/device/mem_info_gtt_total", h) && h > 0)
            s.sharedCapacityGiB = h * kGiB;
        const double G = s.dedicatedCapacityGiB, H = s.sharedCapacityGiB;
        // T sums whichever capacities exist; for example, 8 GiB dedicated and 16 GiB shared give T
        // = 24.
        const double T = std::max(G, 0.0) + std::max(H, 0.0);
        if (processMemory) {
            const auto [d, sh] = processGpuMemory(root, card.slot);
            // Each process figure is measured against its own capacity, and the combined figure
            // against T. A missing part counts as 0 in the sum, so 2 GiB dedicated and 1 GiB
            // shared give 3/24 = 12.5%.
            if (d >= 0 && G > 0)
                s.processDedicated = {d * kGiB, G, d * kGiB / G * 100.0};
            if (sh >= 0 && H > 0)
                s.processShared = {sh * kGiB, H, sh * kGiB / H * 100.0};
            if (T > 0 && (d >= 0 || sh >= 0)) {
                const double sum = (std::max(d, 0.0) + std::max(sh, 0.0)) * kGiB;
                s.processMemory = {sum, T, sum / T * 100.0};
            }
        }
        // This shows the total capacity even without usage counters. It is replaced below when any
        // used figure exists.
        if (memory && T > 0)
            s.memory = {-1, T, -1};
        const auto found = counters.find(card.slot);
        if (memory) {
            const double du = found != counters.end() ? found->second.dedicatedUsageGiB : -1;
            const double su = found != counters.end() ? found->second.sharedUsageGiB : -1;
            if (G > 0)
                s.dedicated = du < 0 ? MetricValue{-1, G, -1} : MetricValue{du, G, du / G * 100.0};
            if (H > 0)
                s.shared = su < 0 ? MetricValue{-1, H, -1} : MetricValue{su, H, su / H * 100.0};
            if (T > 0 && (du >= 0 || su >= 0)) {
                const double sum = std::max(du, 0.0) + std::max(su, 0.0);
                s.memory = {sum, T, sum / T * 100.0};
            }
        }
        // Usage is filled only when the driver reported a busy percent for this slot.
        if (usage && found != counters.end() && found->second.usagePercent >= 0)
            s.usage = MetricValue::usage(clampPercent(found->second.usagePercent));
        adapters.push_back(std::move(s));
    }
    return adapters;
}

} // namespace perfwatch
