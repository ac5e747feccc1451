#pragma once

#include <memory>

namespace tarsilon::test {

// Ends a test program whose current test runs past a bound, instead of letting it wait for ctest's
// timeout without saying where: it prints "[ WATCHDOG ] <Suite.Test> has run for N s", the stacks of
// all threads (gdb attached to the process; without gdb, the main thread's own backtrace) to stderr,
// and aborts.
//
// The bound is TARSILON_TEST_TIMEOUT, in seconds (0 turns the watchdog off; DefaultBoundSeconds when
// unset). It applies to each test from its start to its end, and to the program's set-up before the
// first test, the time between two tests and the tear-down after the last. CMake sets it below each
// test program's ctest timeout (tarsilon_test_watchdog in cmake/Tarsilon.cmake).
//
// Construct one in main after ::testing::InitGoogleTest and before RUN_ALL_TESTS (it registers a gtest
// listener); destroying it ends the watch.
class TestWatchdog
{
public:
    static constexpr int DefaultBoundSeconds = 240;
    // How long gdb may take to attach and print the stacks before the main thread's backtrace is used.
    static constexpr int StackDumpSeconds = 20;

    TestWatchdog();
    ~TestWatchdog();
    TestWatchdog(const TestWatchdog&) = delete;
    TestWatchdog& operator=(const TestWatchdog&) = delete;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace tarsilon::test
