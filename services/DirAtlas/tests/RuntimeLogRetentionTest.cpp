/*
 * Checks how RuntimeLogRetention::prune trims a log directory under a policy. Each test fills a
 * temporary directory with files of chosen sizes and modification times, runs prune once or twice,
 * and compares the sorted names that remain. makeLog builds the files, filesIn lists them
 * including hidden ones, logName numbers them so name order matches creation order, and
 * countPolicy starts a count-only policy for app-*.log with a fixed lock name. The cases cover
 * incomplete policies, count, size and age limits, a file held by a writer, equal modification
 * times and a lock already taken.
 */
#include "RuntimeLogRetention.h"

#include "TestFiles.h"
#include "os/FileDeletionLock.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Name of the lock file prune uses in the directory. It starts with a dot, so filesIn lists it
// only because it asks for hidden files.
const QString kLock = QStringLiteral(".retention.lock");

// A log file of `size` bytes last modified `ageSeconds` ago.
void makeLog(const QString& dir, const QString& name, qint64 ageSeconds, int size = 10)
{
    const QString path = QDir(dir).filePath(name);
    ASSERT_TRUE(tarsilon::test::writeFile(path, QByteArray(size, 'x')));
    // Access and modification times are both set to the same whole second, so ageSeconds 120 makes
    // the file two minutes old.
    const qint64 when = QDateTime::currentSecsSinceEpoch() - ageSeconds;
    struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

QStringList filesIn(const QString& dir)
{
    // Hidden files are listed so a lock file left behind shows up. Name order makes the result
    // comparable with the sorted expected lists.
    QStringList names = QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    return names;
}

QString logName(int i)
{
    // Two-digit zero padding keeps name order equal to index order: logName(3) is app-03.log, and
    // app-10.log sorts after app-09.log.
    return QStringLiteral("app-%1.log").arg(i, 2, 10, QLatin1Char('0'));
}

// Only the count limit and its reserve are set. Size and age limits stay at the policy defaults,
// which the all-limits-off case expects to impose nothing.
RuntimeLogRetentionPolicy countPolicy(int maxCount, int reserved)
{
    RuntimeLogRetentionPolicy p;
    p.lockFileName = kLock;
    p.nameFilters = QStringList{QStringLiteral("app-*.log")};
    p.maxFileCount = maxCount;
    p.reservedFileCount = reserved;
    return p;
}

} // namespace

TEST(RuntimeLogRetention, IncompletePoliciesDoNothingAndCreateNoLock)
{
    QTemporaryDir dir;
    for (int i = 0; i < 3; ++i)
        makeLog(dir.path(), logName(i), 100 * i);
    // The snapshot includes hidden files, so a lock created by any of the prunes below would break
    // the equality checks.
    const QStringList before = filesIn(dir.path());

    RuntimeLogRetentionPolicy noFilters = countPolicy(1, 0);
    noFilters.nameFilters.clear();
    RuntimeLogRetentionPolicy blankLock = countPolicy(1, 0);
    blankLock.lockFileName = QStringLiteral("  ");
    RuntimeLogRetention::prune(dir.path(), noFilters);
    RuntimeLogRetention::prune(dir.path(), blankLock);
    // The directory path is blank here, while the policy itself is complete.
    RuntimeLogRetention::prune(QStringLiteral(" "), countPolicy(1, 0));
    EXPECT_EQ(filesIn(dir.path()), before);

    // All limits off: the lock is taken and released, nothing is deleted.
    RuntimeLogRetention::prune(dir.path(), countPolicy(0, 5));
    // Because hidden files are listed, this equality also shows that no lock file is left in the
    // directory afterwards.
    EXPECT_EQ(filesIn(dir.path()), before);
}

TEST(RuntimeLogRetention, WhichFilesSurvive)
{
    struct Case {
        const char* name;
        int files;                  // app-00.log newest ... app-NN.log oldest, one minute apart
        RuntimeLogRetentionPolicy policy;
        QStringList survivors;      // expected file names, sorted
    };
    auto names = [](int from, int to) {
        QStringList l;
        for (int i = from; i <= to; ++i)
            l << logName(i);
        return l;
    };
    RuntimeLogRetentionPolicy bySize = countPolicy(0, 0);
    bySize.maxTotalBytes = 350;   // five files of 100 bytes, 100 more about to come
    bySize.reservedBytes = 100;
    RuntimeLogRetentionPolicy negativeReserve = countPolicy(3, -4);
    RuntimeLogRetentionPolicy byAge = countPolicy(0, 0);
    byAge.maxAgeDays = 30;

    // Worked cases. With 25 files, a limit of 20 and a reserve of 1, there is room for 19, so
    // app-00 to app-18 stay. A reserve of -4 is expected to act as 0, so the 3 newest stay. For
    // size, five 100-byte files make 500 bytes against 350 minus 100 reserved, which is 250: two
    // files (200 bytes) fit, a third (300 bytes) does not. Files a few minutes old are all within
    // 30 days.
    const Case cases[] = {
        {"count with reserve", 25, countPolicy(20, 1), names(0, 18)},
        {"count exactly met", 5, countPolicy(5, 0), names(0, 4)},
        {"negative reserve counts as zero", 5, negativeReserve, names(0, 2)},
        {"size with reserve", 5, bySize, names(0, 1)},
        {"age", 3, byAge, names(0, 2)},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        for (int i = 0; i < c.files; ++i)
            makeLog(dir.path(), logName(i), 60 * (i + 1), c.policy.maxTotalBytes > 0 ? 100 : 10);
        RuntimeLogRetention::prune(dir.path(), c.policy);
        EXPECT_EQ(filesIn(dir.path()), c.survivors) << c.name;
    }
}

TEST(RuntimeLogRetention, AgeLimitDeletesOldFilesEvenWithinCountAndSize)
{
    QTemporaryDir dir;
    makeLog(dir.path(), QStringLiteral("app-new.log"), 86400);
    makeLog(dir.path(), QStringLiteral("app-old.log"), 31 * 86400);
    makeLog(dir.path(), QStringLiteral("other-old.txt"), 31 * 86400);
    makeLog(dir.path(), QStringLiteral(".app-hidden.log"), 31 * 86400);
    RuntimeLogRetentionPolicy p = countPolicy(100, 0);
    p.maxAgeDays = 30;
    p.maxTotalBytes = 1 << 20;
    // Count 100 and 1 MiB are far above the 40 bytes present, so only age can delete.
    // other-old.txt and .app-hidden.log do not match app-*.log and stay despite being 31 days old.
    RuntimeLogRetention::prune(dir.path(), p);
    EXPECT_EQ(filesIn(dir.path()),
              (QStringList{QStringLiteral(".app-hidden.log"), QStringLiteral("app-new.log"), QStringLiteral("other-old.txt")}));
}

TEST(RuntimeLogRetention, FileHeldByAWriterSurvivesAndKeepsCounting)
{
    QTemporaryDir dir;
    for (int i = 0; i < 6; ++i)
        makeLog(dir.path(), logName(i), 60 * (i + 1));
    const QString held = QDir(dir.path()).filePath(logName(5)); // the oldest
    const int fd = ::open(QFile::encodeName(held).constData(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    // The oldest file is held for writing under a shared deletion lock. The test expects prune to
    // leave it in place while still counting it toward the limit of 3.
    ASSERT_TRUE(tarsilon::os::FileDeletionLock::holdShared(fd, held));

    RuntimeLogRetention::prune(dir.path(), countPolicy(3, 0));
    // The held file stays and counts: only the two newest others remain beside it.
    EXPECT_EQ(filesIn(dir.path()), (QStringList{logName(0), logName(1), logName(5)}));
    ::close(fd);
}

TEST(RuntimeLogRetention, SameTimeDeletesTheLaterNameFirstAndFiltersIgnoreCase)
{
    QTemporaryDir dir;
    makeLog(dir.path(), QStringLiteral("app-a.log"), 600);
    makeLog(dir.path(), QStringLiteral("app-b.log"), 600);
    makeLog(dir.path(), QStringLiteral("APP-C.LOG"), 60);
    // Three files and a limit of 2 means one goes. app-a and app-b tie at 600 seconds, and app-b,
    // the later name, is the one expected to be deleted. APP-C.LOG matches the lower-case filter.
    RuntimeLogRetention::prune(dir.path(), countPolicy(2, 0));
    EXPECT_EQ(filesIn(dir.path()), (QStringList{QStringLiteral("APP-C.LOG"), QStringLiteral("app-a.log")}));
}

TEST(RuntimeLogRetention, LockHeldElsewhereMeansNoPruning)
{
    QTemporaryDir dir;
    for (int i = 0; i < 4; ++i)
        makeLog(dir.path(), logName(i), 60 * (i + 1));
    QLockFile other(QDir(dir.path()).filePath(kLock));
    // tryLock(0) takes the lock at once or fails without waiting, so the prune below runs while
    // the lock is held elsewhere.
    ASSERT_TRUE(other.tryLock(0));
    RuntimeLogRetention::prune(dir.path(), countPolicy(1, 0));
    EXPECT_EQ(filesIn(dir.path()).size(), 5); // four logs and the lock
    other.unlock();
    // Once the lock is free, the same policy keeps only the newest log, and no lock file remains.
    RuntimeLogRetention::prune(dir.path(), countPolicy(1, 0));
    EXPECT_EQ(filesIn(dir.path()), QStringList{logName(0)});
}
