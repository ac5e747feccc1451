#pragma once
// Named timers and counters for profiling the drawing pipeline, shared by the whole process.

#include <cstdint>
#include <memory>
#include <string_view>

namespace mervik::geometry {

class PipelineTiming
{
public:
    static void record(std::string_view name, std::int64_t elapsedMs);
    static void incrementCounter(std::string_view name, std::uint64_t amount = 1);
    static std::uint64_t counter(std::string_view name);
    static void printSlowIfNeeded(std::string_view name, std::int64_t elapsedMs, std::int64_t thresholdMs);
    static void clear();
    static void dumpSummary(std::string_view title);
};

// Times its scope, records it under the name and prints a line when it was slow.
class ScopedPipelineTiming
{
public:
    ScopedPipelineTiming(std::string_view name, std::int64_t thresholdMs);
    ~ScopedPipelineTiming();
    ScopedPipelineTiming(ScopedPipelineTiming&& other) noexcept;
    ScopedPipelineTiming& operator=(ScopedPipelineTiming&& other) noexcept;
    ScopedPipelineTiming(const ScopedPipelineTiming&) = delete;
    ScopedPipelineTiming& operator=(const ScopedPipelineTiming&) = delete;

private:
    struct Record;
    std::unique_ptr<Record> m_record;
};

} // namespace mervik::geometry
