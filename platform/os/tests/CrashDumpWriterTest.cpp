/*
 * Tests the crash dump writer's pieces. civilTime's arithmetic from epoch seconds to calendar
 * fields is checked against known dates, and FixedText's bounded formatting and truncation are
 * checked directly. Finally a full dump is written to a file descriptor. It must open with the
 * product header and hold key=value lines for reason, signal, address, pid and version, then a
 * [backtrace] section before a [maps] section.
 */
#include "os/CrashDumpWriter.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

using tarsilon::os::CrashDumpWriter;
using tarsilon::os::CrashLocalTime;
using tarsilon::os::FixedText;

TEST(CrashDumpWriter, CivilTimeFromEpochSeconds)
{
    // Seconds since the epoch and the calendar fields expected for them, with no time-zone offset
    // applied.
    struct Case {
        long long seconds;
        int y, mo, d, h, mi, s;
    };
    // Covers the epoch itself, a negative second, a century that is a leap year and one that is
    // not.
    const Case cases[] = {
        {0, 1970, 1, 1, 0, 0, 0},
        {951782400, 2000, 2, 29, 0, 0, 0},       // leap day of a century leap year
        {1709251199, 2024, 2, 29, 23, 59, 59},
        {1788522672, 2026, 9, 4, 11, 51, 12},
        {-1, 1969, 12, 31, 23, 59, 59},
        {4107542400, 2100, 3, 1, 0, 0, 0},       // 2100 is not a leap year
    };
    for (const Case& c : cases) {
        // The millisecond argument is passed through unchanged, so every case must report 7.
        const CrashLocalTime t = CrashDumpWriter::civilTime(c.seconds, 7);
        EXPECT_EQ(t.year, c.y) << c.seconds;
        EXPECT_EQ(t.month, c.mo) << c.seconds;
        EXPECT_EQ(t.day, c.d) << c.seconds;
        EXPECT_EQ(t.hour, c.h) << c.seconds;
        EXPECT_EQ(t.minute, c.mi) << c.seconds;
        EXPECT_EQ(t.second, c.s) << c.seconds;
        EXPECT_EQ(t.millisecond, 7);
    }
}

TEST(CrashDumpWriter, FixedTextFormatsAndCutsAtCapacity)
{
    // A capacity of 16 holds 15 characters plus the terminator. "pid", then "00042" padded to 5,
    // then "_0x" take 11 characters. The 8-digit hex then fits only its first 4, giving 15 and
    // setting overflowed.
    FixedText<16> t;
    t.append("pid");
    t.appendUnsigned(42, 5);
    t.append("_0x");
    t.appendHex(0xC0000005ULL, 8, true);
    EXPECT_STREQ(t.data(), "pid00042_0xC000");
    EXPECT_EQ(t.size(), 15u);
    EXPECT_TRUE(t.overflowed());

    FixedText<32> n;
    // Signed numbers keep their minus sign, and zero in hex is the single digit "0".
    n.appendSigned(-139);
    n.append(" ");
    n.appendHex(0);
    EXPECT_STREQ(n.data(), "-139 0");
    EXPECT_FALSE(n.overflowed());
}

TEST(CrashDumpWriter, WritesReportBacktraceAndMaps)
{
    CrashDumpWriter::prepare();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("dump.txt"));
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    tarsilon::os::CrashReport report;
    report.product = "Tarsilon";
    report.version = "1.0.0";
    report.reason = "signal_11";
    report.signalNumber = SIGSEGV;
    report.signalCode = 1;
    // The fault address must come out in hex as "address=0x10".
    report.faultAddress = reinterpret_cast<const void*>(0x10);
    EXPECT_TRUE(CrashDumpWriter::write(fd, report));
    ::close(fd);

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_TRUE(text.startsWith("Tarsilon crash dump\n"));
    EXPECT_TRUE(text.contains("\nreason=signal_11\n"));
    EXPECT_TRUE(text.contains("\nsignal=11 SIGSEGV\n"));
    EXPECT_TRUE(text.contains("\naddress=0x10\n"));
    EXPECT_TRUE(text.contains("\npid=" + QByteArray::number(::getpid()) + "\n"));
    EXPECT_TRUE(text.contains("\nversion=1.0.0\n"));
    const int bt = text.indexOf("[backtrace]\n");
    const int maps = text.indexOf("[maps]\n");
    ASSERT_GT(bt, 0);
    ASSERT_GT(maps, bt);
    // More than 40 bytes between the two headers means at least some backtrace lines were written.
    // The maps section must list an executable mapping.
    EXPECT_GT(maps - bt, 40) << "backtrace lines expected";
    EXPECT_TRUE(text.mid(maps).contains("r-xp"));
}
