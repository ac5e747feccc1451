/*
 * Tests the backend log scanners on small logs under the run's temporary root. It covers the
 * size-limited tail reader, the restart-marker check, the search for a file that stayed locked
 * until the install aborted, and the error-first excerpt with its line normalizing.
 */
#include <TarsilonSetup/BackendLogScans.h>

#include "TestFiles.h"

#include <gtest/gtest.h>

using namespace tarsilon::test;

namespace {

// Writes the bytes to logs/<name> under the temporary root and returns the path. With the default
// name, each call overwrites the same backend.log.
QString logWith(const QByteArray& bytes, const QString& name = "backend.log")
{
    const QString path = tempRoot() + "/logs/" + name;
    EXPECT_TRUE(writeFile(path, bytes));
    return path;
}

} // namespace

TEST(BackendLogScans, TheTailStartsAtAWholeLineOnlyPastTheLimit)
{
    QByteArray exact = "first line\r\n";
    // Worked size: 12 bytes of first line, then the filler, then 6 bytes of "\nlast\n" make
    // exactly kBackendLogTailBytes, so the whole file is read and the CR is stripped.
    exact += QByteArray(int(kBackendLogTailBytes) - exact.size() - 6, 'b') + "\nlast\n";
    ASSERT_EQ(exact.size(), kBackendLogTailBytes);
    EXPECT_EQ(readBackendLogTail(logWith(exact)).first(), "first line");
    // One more leading byte puts the file past the limit. The tail then starts at 'f', yet that
    // line is still dropped, leaving only the filler line and "last".
    const QStringList cut = readBackendLogTail(logWith("x" + exact));
    ASSERT_EQ(cut.size(), 2);
    EXPECT_EQ(cut.last(), "last");
    EXPECT_TRUE(readBackendLogTail(tempRoot() + "/logs/none.log").isEmpty());
    EXPECT_TRUE(readBackendLogTail({}).isEmpty());
}

TEST(BackendLogScans, RestartMarkers)
{
    EXPECT_TRUE(backendLogRequestsRestart(logWith("a\n   NEED TO RESTART WINDOWS? YES  \n")));
    EXPECT_TRUE(backendLogRequestsRestart(logWith("2026-01-01 10:00:00.1 Replace on restart: x\n")));
    EXPECT_FALSE(backendLogRequestsRestart(logWith("Need to restart Windows? No\n")));
    QString line;
    // A missing file gives false plus a message naming its path. An empty path also gives false
    // but leaves the line untouched.
    EXPECT_FALSE(backendLogRequestsRestart(tempRoot() + "/logs/none.log", &line));
    EXPECT_EQ(line, "Cannot inspect backend restart state. logPath=" + tempRoot() + "/logs/none.log");
    line.clear();
    EXPECT_FALSE(backendLogRequestsRestart({}, &line));
    EXPECT_TRUE(line.isEmpty());
}

TEST(BackendLogScans, LockedFileNeedsAnInUseRetryEndingInAnAbort)
{
    const QByteArray stamp = "2026-05-01 12:00:00.123   ";
    const QByteArray entry = stamp + "-- File entry --\n" + stamp + "Dest filename: /opt/T/Tarsilon\n" + stamp
        + "DeleteFile: The existing file appears to be in use (32). Retrying.\n";
    const QByteArray abort = stamp + "Defaulting to Abort for suppressed message box (Abort/Retry/Ignore):\n";
    struct Case
    {
        const char* label;
        QByteArray log;
        QString expected;
    };
    // Only the first case finds a path: an in-use retry, then the suppressed-box abort, then a
    // line naming that same destination. Another name, a success, no abort, a newer file entry or
    // no in-use retry each give an empty result.
    const Case cases[] = {
        {"abort names the target", entry + abort + stamp + "/opt/T/Tarsilon\n", "/opt/T/Tarsilon"},
        {"abort names another file", entry + abort + "/opt/T/Other\n", ""},
        {"retry then success", entry + stamp + "Successfully installed the file.\n", ""},
        {"retry without abort", entry + "/opt/T/Tarsilon\n", ""},
        {"later file entry", entry + abort + "/opt/T/Tarsilon\n" + "-- File entry --\n", ""},
        {"abort without in-use", "Dest filename: /opt/T/Tarsilon\n" + abort + "/opt/T/Tarsilon\n", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(findLockedFileInBackendLog(logWith(c.log)), c.expected) << c.label;
}

TEST(BackendLogScans, ExcerptPrefersErrorsAndCutsLongLines)
{
    QByteArray log = "ordinary one\nLog closed.\n";
    for (int i = 1; i <= 8; ++i)
        log += "step " + QByteArray::number(i) + " failed\n";
    log += "ordinary two\n";
    // With eight error lines and a limit of five, only the last five errors are returned and the
    // ordinary lines are left out.
    EXPECT_EQ(backendLogExcerpt(logWith(log), 5),
              QStringList({"step 4 failed", "step 5 failed", "step 6 failed", "step 7 failed", "step 8 failed"}));
    EXPECT_EQ(backendLogExcerpt(logWith("a\n  b   c \nInstallation process succeeded.\n"), 5), QStringList({"a", "b c"}));
    EXPECT_TRUE(backendLogExcerpt(logWith("a\n"), 0).isEmpty());
    const QString longLine = normalizeLogLine(QString(300, QChar('x')));
    // A line over 260 characters keeps 257 and gains "...", making 260; a line of exactly 260 is
    // left whole.
    EXPECT_EQ(longLine, QString(257, QChar('x')) + "...");
    EXPECT_EQ(normalizeLogLine(QString(260, QChar('y'))).size(), 260);
    EXPECT_TRUE(isBackendLogErrorLine(QString::fromUtf8("文件被占用")));
    EXPECT_TRUE(isBackendLogErrorLine("ACCESS is DENIED"));
    EXPECT_FALSE(isBackendLogErrorLine("copied 3 files"));
}
