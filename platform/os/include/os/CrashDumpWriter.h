#pragma once

#include <cstddef>
#include <cstdint>

namespace tarsilon::os {

// Text of bounded size built without allocating, for code that runs in a signal handler.
// Appends that do not fit set the overflow flag and leave the text cut at the capacity.
template <std::size_t N>
class FixedText
{
public:
    FixedText() { m_data[0] = '\0'; }

    void append(const char* text)
    {
        for (; text && *text; ++text)
            put(*text);
    }
    void appendUnsigned(unsigned long long value, int minDigits = 0)
    {
        char digits[24];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value && n < 24);
        for (int i = n; i < minDigits; ++i)
            put('0');
        while (n)
            put(digits[--n]);
    }
    void appendSigned(long long value)
    {
        if (value < 0) {
            put('-');
            appendUnsigned(0ULL - static_cast<unsigned long long>(value));
        } else {
            appendUnsigned(static_cast<unsigned long long>(value));
        }
    }
    void appendHex(unsigned long long value, int minDigits = 1, bool upper = false)
    {
        const char* alphabet = upper ? "0123456789ABCDEF" : "0123456789abcdef";
        char digits[16];
        int n = 0;
        do {
            digits[n++] = alphabet[value & 0xF];
            value >>= 4;
        } while (value && n < 16);
        for (int i = n; i < minDigits; ++i)
            put('0');
        while (n)
            put(digits[--n]);
    }

    const char* data() const { return m_data; }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    bool overflowed() const { return m_overflow; }
    char last() const { return m_size ? m_data[m_size - 1] : '\0'; }
    void clear()
    {
        m_size = 0;
        m_overflow = false;
        m_data[0] = '\0';
    }

private:
    void put(char c)
    {
        if (m_size + 1 >= N) {
            m_overflow = true;
            return;
        }
        m_data[m_size++] = c;
        m_data[m_size] = '\0';
    }

    char m_data[N];
    std::size_t m_size = 0;
    bool m_overflow = false;
};

struct CrashLocalTime
{
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

// What a dump records besides the backtrace and the memory map.
struct CrashReport
{
    const char* product = nullptr;
    const char* version = nullptr;
    const char* reason = nullptr;
    int signalNumber = 0;       // 0 when the crash is not a signal
    int signalCode = 0;         // si_code
    const void* faultAddress = nullptr;
    long long senderPid = -1;   // >= 0 when another process (or this one) sent the signal
    const void* instructionPointer = nullptr;
};

// Stands in for the minidump writer: a text dump (reason, signal, faulting address, program counter,
// process, thread, time, the crashing thread's backtrace and the memory map for resolving it).
// write() and localTimeNow() use async-signal-safe calls only.
class CrashDumpWriter
{
public:
    // Call once, outside any signal handler: loads the unwinder (its first use may allocate) and
    // records the local time zone's offset, which localTimeNow() uses from then on.
    static void prepare();

    static CrashLocalTime localTimeNow();
    // Days-since-epoch arithmetic of localTimeNow(), exposed for testing.
    static CrashLocalTime civilTime(long long secondsSinceEpoch, int millisecond);

    // The program counter of the interrupted code from a signal handler's ucontext, or null.
    static const void* instructionPointer(const void* ucontext);
    static const char* signalName(int signalNumber);

    // Writes the dump into an open file. True when the report and the backtrace were written.
    static bool write(int fd, const CrashReport& report);
};

} // namespace tarsilon::os
