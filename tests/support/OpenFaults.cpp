// Stand-ins for the C library's open calls that fail chosen opens, or hold one while a test acts
// (OpenFaults.h). Without an armed fault each forwards to the next definition, the C library's. Built as a library of its own
// (libOpenFaults.so) and preloaded into a program with TARSILON_TEST_FAIL_OPENS=SUFFIX:ERRNO:TIMES (and
// TARSILON_TEST_FAIL_OPENS_DELAY_MS=N for slow failures), it fails those opens from the start and tells
// each on standard error, and every later open of the suffix too (TIMES 0 only watches the file).
#undef _FORTIFY_SOURCE
#include "OpenFaults.h"

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <thread>

#include <cstdlib>
#include <string>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Made on first use: the preloaded library's constructor may run before this file's static objects.
struct Armed
{
    std::mutex mutex;
    std::string suffix; // guarded by mutex
    int error = 0;      // guarded by mutex
    int delayMs = 0;    // guarded by mutex
};
Armed& armed()
{
    static Armed state;
    return state;
}
std::atomic<bool> g_watching{false}; // a suffix is set
std::atomic<int> g_left{0};
std::atomic<int> g_failed{0};
std::atomic<int> g_watched{0};
bool g_tell = false;     // set before any thread opens

// The action of beforeOpen, made on first use as Armed is.
struct Held
{
    std::mutex mutex;
    std::string suffix;                        // guarded by mutex
    std::function<void(const char*)> action;   // guarded by mutex
};
Held& held()
{
    static Held state;
    return state;
}
std::atomic<bool> g_holding{false};

bool endsWith(const char* path, const std::string& suffix)
{
    const std::size_t length = std::strlen(path);
    return length >= suffix.size() && suffix.compare(0, std::string::npos, path + length - suffix.size()) == 0;
}

// Runs the armed action once, outside the lock, when this open is the one it waits for.
void holdThisOpen(const char* path)
{
    if (!g_holding.load() || !path)
        return;
    Held& state = held();
    std::function<void(const char*)> action;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        if (state.suffix.empty() || !endsWith(path, state.suffix))
            return;
        action = std::move(state.action);
        state.suffix.clear();
        g_holding.store(false);
    }
    const int saved = errno;
    if (action)
        action(path);
    errno = saved;
}

// True (errno set) when this open of path is one to fail.
bool failThisOpen(const char* path)
{
    if (!g_watching.load() || !path)
        return false;
    Armed& state = armed();
    int error = 0;
    int delayMs = 0;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        if (state.suffix.empty() || !endsWith(path, state.suffix))
            return false;
        g_watched.fetch_add(1);
        if (g_left.load() <= 0) {
            if (g_tell) {
                const std::string line = "open-faults: watched an open of " + std::string(path) + "\n";
                [[maybe_unused]] const ssize_t written = ::write(2, line.data(), line.size());
            }
            return false;
        }
        g_left.fetch_sub(1);
        error = state.error;
        delayMs = state.delayMs;
    }
    // Counted once it has failed: a test waiting for a failure finds the open over.
    if (delayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    g_failed.fetch_add(1);
    if (g_tell) {
        const std::string line = "open-faults: failed an open of " + std::string(path) + "\n";
        [[maybe_unused]] const ssize_t written = ::write(2, line.data(), line.size());
    }
    errno = error;
    return true;
}

__attribute__((constructor)) void armFromEnvironment()
{
    const char* value = std::getenv("TARSILON_TEST_FAIL_OPENS");
    if (!value)
        return;
    const std::string spec(value);
    const std::size_t last = spec.rfind(':');
    const std::size_t middle = last == std::string::npos || last == 0 ? std::string::npos : spec.rfind(':', last - 1);
    if (middle == std::string::npos)
        return;
    g_tell = true;
    const char* delay = std::getenv("TARSILON_TEST_FAIL_OPENS_DELAY_MS");
    tarsilon::test::failOpens(spec.substr(0, middle), std::atoi(spec.c_str() + middle + 1),
                              std::atoi(spec.c_str() + last + 1), delay ? std::atoi(delay) : 0);
}

mode_t modeOf(int flags, va_list args)
{
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? mode_t(va_arg(args, int)) : 0;
}

template <typename Fn>
Fn next(const char* name)
{
    return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

} // namespace

namespace tarsilon::test {

void failOpens(const std::string& suffix, int error, int times, int delayMs)
{
    Armed& state = armed();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.suffix = suffix;
    state.error = error;
    state.delayMs = delayMs;
    g_failed.store(0);
    g_watched.store(0);
    g_left.store(times);
    g_watching.store(!suffix.empty());
}

int failedOpens() { return g_failed.load(); }

int watchedOpens() { return g_watched.load(); }

void beforeOpen(const std::string& suffix, std::function<void(const char* path)> action)
{
    Held& state = held();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.suffix = suffix;
    state.action = std::move(action);
    g_holding.store(!suffix.empty());
}

} // namespace tarsilon::test

extern "C" {

__attribute__((visibility("default"))) int open(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    static const auto real = next<int (*)(const char*, int, ...)>("open");
    holdThisOpen(path);
    return failThisOpen(path) ? -1 : real(path, flags, mode);
}

__attribute__((visibility("default"))) int open64(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    static const auto real = next<int (*)(const char*, int, ...)>("open64");
    holdThisOpen(path);
    return failThisOpen(path) ? -1 : real(path, flags, mode);
}

__attribute__((visibility("default"))) int openat(int folder, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    static const auto real = next<int (*)(int, const char*, int, ...)>("openat");
    holdThisOpen(path);
    return failThisOpen(path) ? -1 : real(folder, path, flags, mode);
}

__attribute__((visibility("default"))) int openat64(int folder, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    static const auto real = next<int (*)(int, const char*, int, ...)>("openat64");
    holdThisOpen(path);
    return failThisOpen(path) ? -1 : real(folder, path, flags, mode);
}

} // extern "C"
