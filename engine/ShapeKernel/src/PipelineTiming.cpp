/*
 * Keeps one process-wide registry of named timers and counters, guarded by a single mutex, and
 * prints a summary of it. ScopedPipelineTiming reads a steady-clock start when it is built and,
 * when destroyed, passes the elapsed whole milliseconds to PipelineTiming::record and the
 * slow-call check. dumpSummary copies both tables under the lock and then prints three parts
 * without holding it: per-stage prefix rollups, all counters in name order, and the 80 timers with
 * the largest totals. clear empties both tables so that a later dump covers only newer work.
 */
#include "ShapeKernel/PipelineTiming.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace mervik::geometry {

namespace {

// Per-name aggregate in whole milliseconds: how many calls were recorded, their sum, and the
// longest single call.
struct TimerStats
{
    std::uint64_t count = 0;
    std::int64_t totalMs = 0;
    std::int64_t maxMs = 0;
};

struct Tables
{
    std::mutex mutex;
    // std::less<> is a transparent comparator, so find() accepts a string_view directly and a
    // std::string key is built only when a new name is inserted.
    std::map<std::string, TimerStats, std::less<>> timers;
    std::map<std::string, std::uint64_t, std::less<>> counters;
};

// A function-local static is built on first use, and C++11 makes that initialization thread-safe,
// so timers started from other static initializers still find a live table.
Tables& tables()
{
    static Tables t;
    return t;
}

struct RollupRow
{
    const char* label;
    const char* prefix;
};

// Rows match timers by name prefix, so one timer can feed several rows; for example
// "Pipeline.4.Hexar.lodPump.tick" adds to both the "Pipeline.4.Hexar." row and the lodPump row.
constexpr RollupRow kRollup[] = {
    {"1. Drawing parse (top-level)", "Pipeline.1.Drawing."},
    {"2. Drawing->Geom convert (EntityProcess3d)", "Pipeline.2.Geom."},
    {"3. Mesh discretize (top-level Mesh)", "Pipeline.3.Mesh."},
    {"3. Mesh discretize (GeomStyleUtils)", "SceneBridge.build"},
    {"3. Mesh discretize (MathGeom)", "MathGeom."},
    {"3. Mesh discretize (UnifiedDiscretizer)", "UnifiedDiscretizer"},
    {"4. Hexar upload/render", "Pipeline.4.Hexar."},
    {"4. Hexar LOD pump", "Pipeline.4.Hexar.lodPump"},
    {"4. Hexar per-pass draw", "Pipeline.4.Hexar.viewerRender.pass"},
    {"  drawing vectorize (per-entity draw)", "DrawingVectorizer.draw.3d."},
    {"  compatibility native draw fallback", "DrawingVectorizer.compat_base.draw."},
    {"  3D entity process (EntityProcess3d)", "3d.EntityProcess3d."},
    {"  3D hatch", "3d.Hatch."},
    {"  3D linetype", "3d.Linetype."},
};

constexpr std::size_t kDetailLimit = 80;

// steady_clock is monotonic, so wall-clock adjustments cannot make an elapsed time jump or go
// negative.
std::int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

void PipelineTiming::record(std::string_view name, std::int64_t elapsedMs)
{
    Tables& t = tables();
    std::lock_guard<std::mutex> lock(t.mutex);
    // The first record under a name creates its entry; every later call updates that same entry.
    auto it = t.timers.find(name);
    if (it == t.timers.end())
        it = t.timers.emplace(std::string(name), TimerStats()).first;
    TimerStats& s = it->second;
    ++s.count;
    s.totalMs += elapsedMs;
    if (elapsedMs > s.maxMs)
        s.maxMs = elapsedMs;
}

void PipelineTiming::incrementCounter(std::string_view name, std::uint64_t amount)
{
    // A zero amount or an empty name creates no entry, so counter() keeps returning 0 for it.
    if (amount == 0 || name.empty())
        return;
    Tables& t = tables();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.counters.find(name);
    if (it == t.counters.end())
        it = t.counters.emplace(std::string(name), 0).first;
    it->second += amount;
}

std::uint64_t PipelineTiming::counter(std::string_view name)
{
    Tables& t = tables();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.counters.find(name);
    // Unknown names read as 0 rather than being inserted.
    return it == t.counters.end() ? 0 : it->second;
}

void PipelineTiming::printSlowIfNeeded(std::string_view name, std::int64_t elapsedMs, std::int64_t thresholdMs)
{
    // The comparison is inclusive, so an elapsed time equal to the threshold is still reported; a
    // threshold of 0 reports every call.
    if (elapsedMs < thresholdMs)
        return;
    std::cout << "[Timing] SLOW " << name << ": " << elapsedMs << " ms (threshold=" << thresholdMs << " ms)\n";
}

void PipelineTiming::clear()
{
    Tables& t = tables();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.timers.clear();
    t.counters.clear();
}

void PipelineTiming::dumpSummary(std::string_view title)
{
    // Snapshots are taken under the lock and formatting runs afterwards, so slow console output
    // never blocks record or incrementCounter on other threads.
    std::vector<std::pair<std::string, TimerStats>> timers;
    std::vector<std::pair<std::string, std::uint64_t>> counters;
    {
        Tables& t = tables();
        std::lock_guard<std::mutex> lock(t.mutex);
        timers.assign(t.timers.begin(), t.timers.end());
        counters.assign(t.counters.begin(), t.counters.end());
    }
    std::ostream& out = std::cout;
    const std::string rule(64, '=');
    out << "\n" << rule << "\n" << title << "\n" << rule << "\n";
    if (timers.empty() && counters.empty()) {
        out << "(no timing data recorded)\n" << rule << "\n\n";
        return;
    }
    // Fixed two-decimal output affects only the double sums and averages; the integer fields still
    // print without decimals.
    out << std::fixed << std::setprecision(2);
    out << "\n--- Stage rollup (prefix totalMs) ---\n";
    for (const RollupRow& row : kRollup) {
        const std::string_view prefix(row.prefix);
        double sum = 0.0;
        for (const auto& [name, stats] : timers)
            if (name.compare(0, prefix.size(), prefix) == 0)
                sum += static_cast<double>(stats.totalMs);
        // Stages with no matching time are left out of the rollup.
        if (sum > 0.0)
            out << "  " << std::left << std::setw(44) << row.label << " totalMs=" << sum << "\n";
    }
    double all = 0.0;
    for (const auto& entry : timers)
        all += static_cast<double>(entry.second.totalMs);
    // Nested scopes are each counted, so this total can be larger than the real wall time.
    out << "  " << std::left << std::setw(44) << "Sum of all timers (nested/overlap)" << " totalMs=" << all << "\n";
    out << "  (note: nested ScopedPipelineTiming overlaps; rollup is indicative only)\n";

    if (!counters.empty()) {
        out << "\n--- Counters ---\n";
        // The map already yields ascending byte order.
        for (const auto& [name, value] : counters)
            out << "  " << std::left << std::setw(56) << name << " count=" << value << "\n";
    }

    out << "\n--- Detailed timings (totalMs desc, top 80) ---\n";
    // The snapshot is in key order, and stable_sort keeps that order among equal totals, so ties
    // print alphabetically.
    std::stable_sort(timers.begin(), timers.end(),
                     [](const auto& a, const auto& b) { return a.second.totalMs > b.second.totalMs; });
    const std::size_t shown = std::min(timers.size(), kDetailLimit);
    for (std::size_t i = 0; i < shown; ++i) {
        const auto& [name, s] = timers[i];
        // The zero-count guard keeps the average at 0 instead of dividing by zero.
        const double avg = s.count == 0 ? 0.0 : static_cast<double>(s.totalMs) / static_cast<double>(s.count);
        out << "  " << std::left << std::setw(56) << name << " calls=" << std::setw(8) << s.count
            << " totalMs=" << std::setw(10) << s.totalMs << " avgMs=" << std::setw(8) << avg << " maxMs=" << s.maxMs
            << "\n";
    }
    if (timers.size() > kDetailLimit)
        out << "  ... (" << (timers.size() - kDetailLimit) << " more entries omitted)\n";
    out << rule << "\n\n";
    out.flush();
}

struct ScopedPipelineTiming::Record
{
    std::string name;
    std::int64_t thresholdMs = 0;
    std::int64_t startNs = 0;
};

ScopedPipelineTiming::ScopedPipelineTiming(std::string_view name, std::int64_t thresholdMs)
    : m_record(new Record{std::string(name), thresholdMs, nowNs()})
{
}

ScopedPipelineTiming::~ScopedPipelineTiming()
{
    // A moved-from object holds no Record and records nothing, so one measurement is never counted
    // twice.
    if (!m_record)
        return;
    // Integer division truncates, so 1,999,999 ns is recorded as 1 ms.
    const std::int64_t elapsed = (nowNs() - m_record->startNs) / 1000000;
    // Any exception from recording or printing ends the process through abort instead of leaving
    // the destructor.
    try {
        PipelineTiming::record(m_record->name, elapsed);
        PipelineTiming::printSlowIfNeeded(m_record->name, elapsed, m_record->thresholdMs);
    } catch (...) {
        std::abort();
    }
}

ScopedPipelineTiming::ScopedPipelineTiming(ScopedPipelineTiming&& other) noexcept = default;

ScopedPipelineTiming& ScopedPipelineTiming::operator=(ScopedPipelineTiming&& other) noexcept
{
    // This object takes over other's pending measurement, which is reported when this object is
    // destroyed.
    m_record = std::move(other.m_record);
    return *this;
}

} // namespace mervik::geometry
