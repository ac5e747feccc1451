/*
 * Writes a text crash report from inside a signal handler, using only stack buffers, state
 * prepared earlier and direct system calls. prepare runs beforehand, outside any handler: it
 * caches the local UTC offset and makes a first backtrace call. write builds a header of reason,
 * signal, ids, local time and version in a fixed buffer, writes it, then appends the backtrace
 * symbols and a copy of /proc/self/maps and flushes the descriptor. The local time is
 * clock_gettime plus the cached offset, turned into a date by plain arithmetic in civilTime.
 */
#include "os/CrashDumpWriter.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

namespace tarsilon::os {

namespace {

// Seconds east of UTC, stored by prepare and only read afterwards, since localtime_r may not be
// called from a handler. For UTC+8 it holds 28800.
std::atomic<long> g_utcOffsetSeconds{0};

// Retries EINTR and short writes until all `size` bytes are out; any other error returns false
// with part of the data written.
bool writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

template <std::size_t N>
bool writeText(int fd, const FixedText<N>& text)
{
    return writeAll(fd, text.data(), text.size());
}

// A file that cannot be opened adds nothing; copying ends at end of file or at the first failed
// read or write.
void copyFile(int out, const char* path)
{
    const int in = ::open(path, O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || !writeAll(out, buffer, static_cast<std::size_t>(n)))
            break;
    }
    ::close(in);
}

} // namespace

void CrashDumpWriter::prepare()
{
    // The first backtrace call may load what backtrace needs; doing it here keeps that work out of
    // the handler.
    void* frames[4];
    ::backtrace(frames, 4);
    ::tzset();
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    if (::localtime_r(&now, &local))
        g_utcOffsetSeconds.store(local.tm_gmtoff);
}

CrashLocalTime CrashDumpWriter::civilTime(long long seconds, int millisecond)
{
    // Floor division: seconds = -1 gives days = -1 and rest = 86399, that is 1969-12-31 23:59:59.
    long long days = seconds / 86400;
    long long rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Civil date from days since 1970-01-01 (proleptic Gregorian calendar).
    days += 719468;
    // Years counted from March put February last, so a leap day falls at a year's end. For seconds
    // = 0: days = 719468, era = 4, doe = 135080, yoe = 369, doy = 306, mp = 10, d = 1, m = 1, year
    // = 369 + 1600 + 1 = 1970.
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long doe = days - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const long long d = doy - (153 * mp + 2) / 5 + 1;
    // mp counts months from March (10 is January), so January and February belong to the next
    // calendar year, hence the +1 below.
    const long long m = mp < 10 ? mp + 3 : mp - 9;
    CrashLocalTime t;
    t.year = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
    t.month = static_cast<int>(m);
    t.day = static_cast<int>(d);
    t.hour = static_cast<int>(rest / 3600);
    t.minute = static_cast<int>(rest / 60 % 60);
    t.second = static_cast<int>(rest % 60);
    t.millisecond = millisecond;
    return t;
}

CrashLocalTime CrashDumpWriter::localTimeNow()
{
    struct timespec ts {};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return civilTime(static_cast<long long>(ts.tv_sec) + g_utcOffsetSeconds.load(),
                     static_cast<int>(ts.tv_nsec / 1000000));
}

const void* CrashDumpWriter::instructionPointer(const void* ucontext)
{
    // Only x86-64 and aarch64 are read; elsewhere, or with no context, the result is null and
    // write leaves out the pc line.
    if (!ucontext)
        return nullptr;
    const auto* uc = static_cast<const ucontext_t*>(ucontext);
#if defined(__x86_64__)
    return reinterpret_cast<const void*>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return reinterpret_cast<const void*>(uc->uc_mcontext.pc);
#else
    (void)uc;
    return nullptr;
#endif
}

const char* CrashDumpWriter::signalName(int signalNumber)
{
    switch (signalNumber) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    // Other signals get an empty name, so the line reads "signal=15 " with nothing after the
    // space.
    default: return "";
    }
}

bool CrashDumpWriter::write(int fd, const CrashReport& report)
{
    FixedText<1024> head;
    head.append(report.product ? report.product : "");
    head.append(" crash dump\nformat=1\nreason=");
    head.append(report.reason ? report.reason : "");
    head.append("\nsignal=");
    head.appendSigned(report.signalNumber);
    if (report.signalNumber) {
        head.append(" ");
        head.append(signalName(report.signalNumber));
        head.append("\ncode=");
        head.appendSigned(report.signalCode);
        // A non-negative sender pid means another process sent the signal, so a pid is written
        // instead of a fault address.
        if (report.senderPid >= 0) {
            head.append("\nsender=sent by pid ");
            head.appendSigned(report.senderPid);
        } else {
            head.append("\naddress=0x");
            head.appendHex(reinterpret_cast<std::uintptr_t>(report.faultAddress));
        }
    }
    if (report.instructionPointer) {
        head.append("\npc=0x");
        head.appendHex(reinterpret_cast<std::uintptr_t>(report.instructionPointer));
    }
    head.append("\npid=");
    head.appendSigned(::getpid());
    head.append("\ntid=");
    // The kernel's thread id, which equals the pid only on the main thread.
    head.appendSigned(static_cast<long long>(::syscall(SYS_gettid)));
    const CrashLocalTime t = localTimeNow();
    // time=YYYY-MM-DDThh:mm:ss.mmm; the table lives on the stack, so this stays signal-safe.
    const struct
    {
        const char* prefix;
        int value;
        int digits;
    } stamp[] = {{"\ntime=", t.year, 4}, {"-", t.month, 2},  {"-", t.day, 2},         {"T", t.hour, 2},
                 {":", t.minute, 2},     {":", t.second, 2}, {".", t.millisecond, 3}};
    for (const auto& field : stamp) {
        head.append(field.prefix);
        head.appendUnsigned(static_cast<unsigned>(field.value), field.digits);
    }
    head.append("\nversion=");
    head.append(report.version ? report.version : "");
    head.append("\n\n[backtrace]\n");
    // The header is out before the backtrace, so it stays in the file whatever follows; a failed
    // header write gives up at once.
    if (!writeText(fd, head))
        return false;

    void* frames[128];
    const int count = ::backtrace(frames, 128);
    ::backtrace_symbols_fd(frames, count, fd);

    static const char mapsHeader[] = "\n[maps]\n";
    // The result of this write and of the maps copy does not change the return value.
    writeAll(fd, mapsHeader, sizeof mapsHeader - 1);
    copyFile(fd, "/proc/self/maps");
    // fsync fails with EINVAL on a descriptor that cannot be synced, such as a pipe, and that
    // still counts as written.
    return ::fsync(fd) == 0 || errno == EINVAL;
}

} // namespace tarsilon::os
