// Timing of named code sections in milliseconds: ScopedTiming measures one section and may log it and
// add it to the process-wide TimingRegistry, which keeps per-name statistics and logs them on request.
// Lines go to the scene bridge's logger at info level.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace mervik::SceneBridge {

// Per-name statistics. All calls may come from any thread; the map is guarded by one mutex.
class TimingRegistry
{
public:
    struct Entry
    {
        std::uint64_t calls = 0;
        double totalMs = 0.0;
        double maxMs = 0.0; // starts at 0, so negative values never become the maximum
    };

    // Created on first use (thread-safe), destroyed at process exit.
    static TimingRegistry& instance();

    void record(std::string_view name, double ms);
    void clear();
    std::unordered_map<std::string, Entry> snapshot() const;
    // Logs the title ("[Timing]" when null), then one line per entry:
    // "  <name>: calls=<n>, avgMs=<avg>, maxMs=<max>, totalMs=<total>" (three decimals).
    void dump(const char* title) const;

    TimingRegistry(const TimingRegistry&) = delete;
    TimingRegistry& operator=(const TimingRegistry&) = delete;

private:
    TimingRegistry() = default;

    mutable std::mutex m_mutex;
    std::unordered_map<std::string, Entry> m_entries; // guarded by m_mutex
};

// Measures from construction to stop (or destruction) on the steady clock. Belongs to one thread.
// Movable, not copyable: a moved-from timer is stopped and never reports.
class ScopedTiming
{
public:
    struct Options
    {
        bool logEnabled = true;       // log "<tag> <name>: <ms> ms" when it stops
        bool recordEnabled = false;   // add the measurement to TimingRegistry when it stops
        const char* tag = "[Timing]"; // first word of the log line; null prints "[Timing]"
    };

    explicit ScopedTiming(std::string_view name);
    ScopedTiming(std::string_view name, Options options);
    ScopedTiming(ScopedTiming&& other) noexcept;
    ScopedTiming(const ScopedTiming&) = delete;
    ScopedTiming& operator=(const ScopedTiming&) = delete;
    ScopedTiming& operator=(ScopedTiming&&) = delete;
    ~ScopedTiming();

    // Stops once, records and logs as the options say, and answers the elapsed milliseconds; later calls
    // answer the same value and do nothing else.
    double stop();
    // The elapsed milliseconds, 0.0 before stop.
    double elapsedMs() const noexcept { return m_elapsedMs; }

private:
    std::string m_name;
    Options m_options;
    std::int64_t m_startNs = 0;
    bool m_stopped = false;
    double m_elapsedMs = 0.0;
};

} // namespace mervik::SceneBridge
