/*
 * Tests for the static timing registry. Each test clears it, fills it through record,
 * incrementCounter or scoped guards, then captures what dumpSummary prints to stdout and matches
 * the exact text. The summary has a framed title, rollup rows that add up named timers per
 * pipeline stage, a per-timer detail list and a counters section. The registry is shared by all
 * tests, so each one starts with clear to keep totals from earlier tests out of its output.
 */
#include "ShapeKernel/PipelineTiming.h"

#include <gtest/gtest.h>

#include <iostream>
#include <string>

using namespace mervik::geometry;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {
// Frame line matching the summary's rule of 64 '=' characters.
const std::string kRule(64, '=');

// Runs dumpSummary with stdout redirected and returns the captured text, so tests compare exactly
// what would be printed.
std::string dump(const char* title)
{
    CaptureStdout();
    PipelineTiming::dumpSummary(title);
    return GetCapturedStdout();
}

// Counts occurrences that may overlap, because the search restarts one past each hit: "aa" in
// "aaa" counts 2.
std::size_t countOf(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1))
        ++n;
    return n;
}
} // namespace

TEST(PipelineTiming, EmptySummaryText)
{
    PipelineTiming::clear();
    // With nothing recorded, the summary is three rules around the title and a placeholder line,
    // with a blank line at each end.
    EXPECT_EQ(dump("Frame"), "\n" + kRule + "\nFrame\n" + kRule + "\n(no timing data recorded)\n" + kRule + "\n\n");
}

TEST(PipelineTiming, RecordsCountersAndRollup)
{
    PipelineTiming::clear();
    PipelineTiming::record("SceneBridge.buildHatchMeshConfig", 5);
    PipelineTiming::record("SceneBridge.buildHatchMeshConfig", 7);
    PipelineTiming::record("Pipeline.4.Hexar.lodPump", 3);
    PipelineTiming::incrementCounter("Pipeline.4.Hexar.meshImplCreate", 2);
    PipelineTiming::incrementCounter("Pipeline.4.Hexar.meshImplCreate");
    // An empty name and a zero increment are both expected to leave no trace: no counter row, and
    // a read-back of zero.
    PipelineTiming::incrementCounter("", 5);
    PipelineTiming::incrementCounter("never", 0);
    EXPECT_EQ(PipelineTiming::counter("Pipeline.4.Hexar.meshImplCreate"), 3u);
    EXPECT_EQ(PipelineTiming::counter("never"), 0u);

    const std::string text = dump("T");
    // The rollup label is padded to 44 columns, so the 35-character label gets 9 spaces; its total
    // is the two buildHatchMeshConfig timings, 5 + 7 = 12 ms.
    EXPECT_NE(text.find("  " + std::string("3. Mesh discretize (GeomStyleUtils)").append(44 - 35, ' ')
                        + " totalMs=12.00\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("3. Mesh discretize (MathGeom)"), std::string::npos); // zero rows are left out
    // The lod-pump timer counts in both overlapping Hexar rows.
    EXPECT_NE(text.find("4. Hexar upload/render"), std::string::npos);
    EXPECT_NE(text.find("4. Hexar LOD pump"), std::string::npos);
    // The grand sum adds every timer once, 5 + 7 + 3 = 15 ms, even though rollup rows overlap.
    EXPECT_NE(text.find("Sum of all timers (nested/overlap)           totalMs=15.00\n"), std::string::npos) << text;
    EXPECT_NE(text.find("--- Counters ---\n  Pipeline.4.Hexar.meshImplCreate"), std::string::npos);
    EXPECT_EQ(countOf(text, "never"), 0u);
    // Detail rows pad the name to 56 columns (32 characters plus 24 spaces), then show calls,
    // integer total, two-decimal average 12 / 2 = 6.00 and maximum 7.
    const std::string row = "  " + std::string("SceneBridge.buildHatchMeshConfig").append(56 - 32, ' ')
        + " calls=2        totalMs=12         avgMs=6.00     maxMs=7\n";
    EXPECT_NE(text.find(row), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - kRule.size() - 2), kRule + "\n\n");
    // Resets cout's alignment and float format so later output in the process starts from the
    // defaults.
    std::cout << std::right << std::defaultfloat;
}

TEST(PipelineTiming, DetailListStopsAtEighty)
{
    PipelineTiming::clear();
    // 81 timers with totals from 1 to 81 ms, one more than the detail list shows.
    for (int i = 0; i < 81; ++i)
        PipelineTiming::record("MathGeom.t" + std::to_string(i), i + 1);
    const std::string text = dump("Many");
    EXPECT_EQ(countOf(text, "  MathGeom.t"), 80u);
    EXPECT_EQ(text.find("MathGeom.t0 "), std::string::npos); // the smallest total is the one left out
    EXPECT_NE(text.find("  ... (1 more entries omitted)\n" + kRule + "\n\n"), std::string::npos);
    std::cout << std::right << std::defaultfloat;

    // 119 more one-millisecond timers make 200 in all; with 80 shown, 120 are reported as omitted.
    for (int i = 81; i < 200; ++i)
        PipelineTiming::record("MathGeom.t" + std::to_string(i), 1);
    EXPECT_NE(dump("More").find("  ... (120 more entries omitted)\n"), std::string::npos);
    std::cout << std::right << std::defaultfloat;
}

TEST(PipelineTiming, ScopedGuards)
{
    PipelineTiming::clear();
    CaptureStdout();
    {
        // With 0 as the second argument, destroying the guard prints a line that starts with the
        // SLOW tag.
        ScopedPipelineTiming guard("Pipeline.3.Mesh.zero", 0);
    }
    EXPECT_EQ(GetCapturedStdout().rfind("[Timing] SLOW Pipeline.3.Mesh.zero: ", 0), 0u);

    CaptureStdout();
    {
        // A large second argument keeps these guards silent, so the captured output stays empty.
        ScopedPipelineTiming kept("kept", 100000);
        ScopedPipelineTiming dropped("dropped", 100000);
        dropped = std::move(kept); // the old record of `dropped` is freed unrecorded
        // Move construction carries the record on, so "kept" is recorded once, by whichever guard
        // holds it at scope exit.
        ScopedPipelineTiming moved(std::move(dropped));
    }
    EXPECT_EQ(GetCapturedStdout(), "");
    const std::string text = dump("Guards");
    EXPECT_NE(text.find("  kept "), std::string::npos);
    EXPECT_EQ(text.find("dropped"), std::string::npos);
    // The two single-call rows are the zero guard from the first block and "kept"; the moved-from
    // guards add none.
    EXPECT_EQ(countOf(text, "calls=1 "), 2u);
    std::cout << std::right << std::defaultfloat;
}
