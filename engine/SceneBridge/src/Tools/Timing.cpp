/*
 * Times code sections with ScopedTiming, which reads a steady clock at construction and again at
 * the first stop or at destruction. It can then log the duration and add it to the process-wide
 * TimingRegistry. The registry keeps a call count, total and maximum per name under one mutex;
 * dump copies that map first and logs an average for each entry.
 */
#include <SceneBridge/Timing.h>

#include "LoggerState.h"

#include <chrono>
#include <utility>

namespace mervik::SceneBridge {

namespace {

constexpr const char* kDefaultTag = "[Timing]";

std::int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

TimingRegistry& TimingRegistry::instance()
{
    // A function-local static, created once even when first reached from several threads.
    static TimingRegistry registry;
    return registry;
}

void TimingRegistry::record(std::string_view name, double ms)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_entries.find(std::string(name));
    if (it == m_entries.end())
        it = m_entries.emplace(std::string(name), Entry{}).first;
    Entry& e = it->second;
    ++e.calls;
    e.totalMs += ms;
    if (ms > e.maxMs)
        e.maxMs = ms;
}

void TimingRegistry::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.clear();
}

// Returning a copy under the lock lets dump log without holding the mutex.
std::unordered_map<std::string, TimingRegistry::Entry> TimingRegistry::snapshot() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries;
}

void TimingRegistry::dump(const char* title) const
{
    const auto entries = snapshot();
    auto logger = LoggerState::instance().logger();
    SCENEBRIDGE_LOG_TO(logger, spdlog::level::info, "{}", title ? title : kDefaultTag);
    for (const auto& [name, e] : entries) {
        // Zero calls give an average of 0 rather than a division by zero.
        const double average = e.calls ? e.totalMs / double(e.calls) : 0.0;
        SCENEBRIDGE_LOG_TO(logger, spdlog::level::info, "  {}: calls={}, avgMs={:.3f}, maxMs={:.3f}, totalMs={:.3f}",
                           name, e.calls, average, e.maxMs, e.totalMs);
    }
}

ScopedTiming::ScopedTiming(std::string_view name) : ScopedTiming(name, Options{}) {}

ScopedTiming::ScopedTiming(std::string_view name, Options options)
    : m_name(name), m_options(options), m_startNs(nowNs())
{
}

ScopedTiming::ScopedTiming(ScopedTiming&& other) noexcept
    : m_name(std::move(other.m_name)), m_options(other.m_options), m_startNs(other.m_startNs),
      m_stopped(other.m_stopped), m_elapsedMs(other.m_elapsedMs)
{
    // The moved-from timer is marked stopped, so only the new one records on destruction.
    other.m_stopped = true;
}

ScopedTiming::~ScopedTiming()
{
    if (!m_stopped)
        stop();
}

double ScopedTiming::stop()
{
    // A repeat stop returns the first reading and neither records nor logs again.
    if (m_stopped)
        return m_elapsedMs;
    // Nanoseconds to milliseconds: 2500000 ns gives 2.5 ms.
    m_elapsedMs = double(nowNs() - m_startNs) / 1e6;
    m_stopped = true;
    if (m_options.recordEnabled)
        TimingRegistry::instance().record(m_name, m_elapsedMs);
    if (m_options.logEnabled)
        SCENEBRIDGE_LOG_INFO("{} {}: {:.3f} ms", m_options.tag ? m_options.tag : kDefaultTag, m_name, m_elapsedMs);
    return m_elapsedMs;
}

} // namespace mervik::SceneBridge
