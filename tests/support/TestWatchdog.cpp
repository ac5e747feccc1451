/*
 * Aborts the test program, after printing the stacks of its threads, when one phase (the set-up, a
 * test, the time after a test, or the tear-down) runs longer than a bound read from
 * TARSILON_TEST_TIMEOUT. A gtest listener re-arms the shared State at each of these points with
 * the phase's name and start, and a watcher thread sleeps until that start plus the bound,
 * checking again on every wake. Stacks come from gdb attached to this process or, failing that,
 * from the main thread printing its own backtrace in a signal handler. A bound of 0 starts none of
 * this.
 */
#include "TestWatchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <execinfo.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tarsilon::test {

using WatchdogClock = std::chrono::steady_clock;

struct TestWatchdog::State
{
    std::mutex mutex; // guards phase, since and stopped
    std::condition_variable wake;
    std::string phase; // what runs now: a test's name, or the program's set-up or tear-down
    WatchdogClock::time_point since;
    bool stopped = false;

    // Set before the watcher starts and only read afterwards, so these need no lock.
    std::chrono::seconds bound{0};
    pthread_t mainThread{};
    std::thread thread;

    void arm(std::string what)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            phase = std::move(what);
            since = WatchdogClock::now();
        }
        // Wakes the watcher so that it waits on the new deadline rather than sleeping to the old
        // one.
        wake.notify_all();
    }
};

namespace {

// Set by the signal handler on the main thread and polled by the watcher thread.
std::atomic<bool> g_mainThreadDumped{false};

void writeToStderr(const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
        // Partial writes are continued; an error or a zero-byte write ends the attempt silently.
        if (n <= 0)
            return;
        done += size_t(n);
    }
}

// The only place that reads TARSILON_TEST_TIMEOUT.
int watchdogBoundSeconds()
{
    const char* value = std::getenv("TARSILON_TEST_TIMEOUT");
    if (!value || !*value)
        return TestWatchdog::DefaultBoundSeconds;
    char* end = nullptr;
    const long seconds = std::strtol(value, &end, 10);
    // A trailing character or an out-of-range value keeps the default: "12s" stops at 's' and is
    // refused, as is anything above 604800 s (seven days), while "0" passes and switches the
    // watchdog off.
    if (*end || seconds < 0 || seconds > 7 * 24 * 3600) {
        std::fprintf(stderr, "TARSILON_TEST_TIMEOUT=%s is not a number of seconds; the bound stays %d s\n", value,
                     TestWatchdog::DefaultBoundSeconds);
        return TestWatchdog::DefaultBoundSeconds;
    }
    return int(seconds);
}

std::string testName(const ::testing::TestInfo& info)
{
    return std::string(info.test_suite_name()) + "." + info.name();
}

class WatchdogListener : public ::testing::EmptyTestEventListener
{
public:
    explicit WatchdogListener(std::shared_ptr<TestWatchdog::State> state)
        : m_state(std::move(state))
    {
    }
    void OnTestStart(const ::testing::TestInfo& info) override { m_state->arm(testName(info)); }
    void OnTestEnd(const ::testing::TestInfo& info) override { m_state->arm("the time after " + testName(info)); }
    void OnTestProgramEnd(const ::testing::UnitTest&) override { m_state->arm("the tear-down after the last test"); }

private:
    std::shared_ptr<TestWatchdog::State> m_state;
};

// Runs gdb on this process and copies its output to stderr; true when it printed stacks in time.
bool dumpStacksWithGdb()
{
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return false;
    // Under Yama's ptrace scope 1 only an ancestor may attach; let gdb, a child, do so.
    ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Only these duplicated copies survive exec, since both pipe ends are close-on-exec; once the
    // parent's write end is closed below, read sees end of file when gdb exits.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    const std::string pid = std::to_string(::getpid());
    const char* argv[] = {"gdb", "-nx", "-q", "-batch", "-p", pid.c_str(), "-ex", "thread apply all bt", nullptr};
    pid_t gdb = 0;
    const int spawned = posix_spawnp(&gdb, "gdb", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        writeToStderr("[ WATCHDOG ] gdb could not be started\n");
        return false;
    }
    std::string text;
    const auto deadline = WatchdogClock::now() + std::chrono::seconds(TestWatchdog::StackDumpSeconds);
    bool finished = false;
    while (!finished) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - WatchdogClock::now()).count();
        if (left <= 0)
            break;
        pollfd p{out[0], POLLIN, 0};
        // Each poll waits at most what is left of StackDumpSeconds in total; a signal interrupting
        // poll or read is retried.
        const int ready = ::poll(&p, 1, int(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char buffer[4096];
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // The end of gdb's output counts as finished.
        if (n <= 0) {
            finished = true;
            break;
        }
        text.append(buffer, size_t(n));
        writeToStderr(std::string(buffer, size_t(n)));
    }
    ::close(out[0]);
    if (!finished) {
        writeToStderr("\n[ WATCHDOG ] gdb did not finish in time\n");
        // gdb detaches from this process when it quits on SIGTERM.
        ::kill(gdb, SIGTERM);
        // Up to 500 turns of 10 ms, 5 s in all, for gdb to quit on SIGTERM before SIGKILL.
        for (int i = 0; i < 500 && ::waitpid(gdb, nullptr, WNOHANG) == 0; ++i)
            ::usleep(10000);
        ::kill(gdb, SIGKILL);
    }
    ::waitpid(gdb, nullptr, 0);
    // gdb can run and still fail to attach; only a frame line "#0 " in its output counts as
    // success, else the main-thread fallback runs.
    return finished && text.find("\n#0 ") != std::string::npos;
}

void dumpThisThread(int)
{
    void* frames[128];
    // Runs on the main thread inside the handler; it relies on the constructor's first backtrace
    // call having loaded what backtrace needs.
    const int n = ::backtrace(frames, 128);
    ::backtrace_symbols_fd(frames, n, STDERR_FILENO);
    g_mainThreadDumped = true;
}

// The main thread prints its own backtrace from a signal handler.
void dumpMainThread(pthread_t mainThread)
{
    writeToStderr("[ WATCHDOG ] the main thread's backtrace (resolve with addr2line -e <program> <offset>):\n");
    const int signal = SIGRTMAX - 2;
    struct sigaction action = {};
    action.sa_handler = dumpThisThread;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signal, &action, nullptr);
    ::pthread_kill(mainThread, signal);
    // Waits up to 5 s (500 turns of 10 ms) for the handler to report.
    for (int i = 0; i < 500 && !g_mainThreadDumped; ++i)
        ::usleep(10000);
    if (!g_mainThreadDumped)
        writeToStderr("[ WATCHDOG ] the main thread did not answer\n");
}

[[noreturn]] void expire(const TestWatchdog::State& state, const std::string& phase, long long ranSeconds)
{
    writeToStderr("\n[ WATCHDOG ] " + phase + " has run for " + std::to_string(ranSeconds) + " s, past the bound of "
                  + std::to_string(state.bound.count()) + " s (TARSILON_TEST_TIMEOUT); stacks of all threads:\n");
    if (!dumpStacksWithGdb())
        dumpMainThread(state.mainThread);
    writeToStderr("[ WATCHDOG ] " + phase + " aborted after " + std::to_string(ranSeconds) + " s\n");
    // The program ends even when neither way printed stacks.
    std::abort();
}

void watch(std::shared_ptr<TestWatchdog::State> state)
{
    std::unique_lock<std::mutex> lock(state->mutex);
    while (!state->stopped) {
        const auto deadline = state->since + state->bound;
        if (WatchdogClock::now() < deadline) {
            // The wait releases the mutex; any wake, whether from arm, from stopping or spurious,
            // recomputes the deadline from the latest start.
            state->wake.wait_until(lock, deadline);
            continue;
        }
        const std::string phase = state->phase;
        const auto ran = std::chrono::duration_cast<std::chrono::seconds>(WatchdogClock::now() - state->since).count();
        // Unlocked before the stack dump so that the main thread, calling arm, is not left waiting
        // on the mutex meanwhile.
        lock.unlock();
        expire(*state, phase, ran);
    }
}

} // namespace

TestWatchdog::TestWatchdog()
    : m_state(std::make_shared<State>())
{
    const int bound = watchdogBoundSeconds();
    // With no watcher thread started, the destructor finds nothing joinable and returns.
    if (bound == 0)
        return;
    // The first backtrace() loads what it needs; later ones, in a signal handler, allocate nothing.
    void* frame[1];
    ::backtrace(frame, 1);
    m_state->bound = std::chrono::seconds(bound);
    // Taken here, so the watchdog must be made on the thread whose stack is to be dumped, as main
    // does.
    m_state->mainThread = ::pthread_self();
    m_state->arm("the set-up before the first test");
    ::testing::UnitTest::GetInstance()->listeners().Append(new WatchdogListener(m_state));
    m_state->thread = std::thread(watch, m_state);
}

TestWatchdog::~TestWatchdog()
{
    if (!m_state->thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        // Set under the mutex so the watcher cannot miss it between its check and its wait.
        m_state->stopped = true;
    }
    m_state->wake.notify_all();
    m_state->thread.join();
}

} // namespace tarsilon::test
