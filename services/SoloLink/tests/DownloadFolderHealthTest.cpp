/*
 * Tests the folder-health functions and the asynchronous probe against real temporary folders. It
 * covers path normalization, checks of an existing folder, free-space and probe-write checks, and
 * the probe's caching and signalling. Permission cases run only for a non-root user, because root
 * ignores mode bits. /proc/self serves as a folder where no one can create entries. Tests that
 * remove permissions restore them at the end so QTemporaryDir can delete its tree.
 */
#include "TestFiles.h"
#include "TestSupport.h"
#include "VespiraDownloadFolderProbe.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

using namespace TarsilonVespiraDownloadFolderHealth;
using tarsilon::test::waitUntil;
using tarsilon::test::writeFile;

namespace {

// Probe files start with a dot, so QDir::Hidden is needed for them to be listed.
QStringList probeLeftovers(const QString& root)
{
    return QDir(root + "/.staging").entryList({".vespira-write-probe-*"}, QDir::Files | QDir::Hidden);
}

} // namespace

TEST(DownloadFolderHealth, NormalisesPaths)
{
    EXPECT_EQ(normalizePath("/data/dl/"), "/data/dl");
    EXPECT_EQ(normalizePath("/data/dl "), "/data/dl ") << "a name's white space is its own";
    EXPECT_EQ(normalizePath("/data//dl/./x/.."), "/data/dl");
    // A lone "." and white space alone both normalize to the empty path, unlike spaces that follow
    // a name.
    EXPECT_EQ(normalizePath("."), "");
    EXPECT_EQ(normalizePath("   "), "");
}

TEST(DownloadFolderHealth, ChecksAnExistingFolder)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(writeFile(tmp.filePath("file"), QByteArray()));
    QDir().mkpath(tmp.filePath("locked"));
    // Only the owner's write bit is set: with no read or search bit, opening the folder fails with
    // EACCES.
    QFile::setPermissions(tmp.filePath("locked"), QFileDevice::WriteOwner);

    struct Case
    {
        const char* label;
        QString path;
        qint32 status;
        bool errnoDetail;
    };
    QList<Case> cases{
        {"blank", "  ", EmptyPath, false},
        {"missing", tmp.filePath("missing"), NotAccessible, false},
        {"file", tmp.filePath("file"), NotAccessible, false},
        {"healthy", tmp.path() + "/", Ok, false},
    };
    // Permission bits do not stop root.
    if (::geteuid() != 0)
        cases.append({"unreadable", tmp.filePath("locked"), NotAccessible, true});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Result r = checkExistingFolder(c.path);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.path, normalizePath(c.path));
        // Only the unreadable case has a detail, the errno as a decimal string. The existence
        // check never measures space, so both byte counts stay -1.
        EXPECT_EQ(r.detail, c.errnoDetail ? QString::number(EACCES) : QString());
        EXPECT_EQ(r.bytesAvailable, -1);
        EXPECT_EQ(r.requiredBytes, -1);
    }
    // Read and search bits come back, so the temporary folder can be deleted.
    QFile::setPermissions(tmp.filePath("locked"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST(DownloadFolderHealth, ChecksSpaceAndTheProbeWrite)
{
    QTemporaryDir tmp;
    Result r = checkFolder(tmp.path(), 1);
    EXPECT_EQ(r.status, Ok);
    EXPECT_GT(r.bytesAvailable, 0);
    EXPECT_EQ(r.requiredBytes, 1);

    // 2^62 bytes exceeds any real free space, so the result is NotEnoughSpace, while the measured
    // figure is still reported.
    r = checkFolder(tmp.path(), qint64(1) << 62);
    EXPECT_EQ(r.status, NotEnoughSpace);
    EXPECT_GE(r.bytesAvailable, 0);
    EXPECT_EQ(r.requiredBytes, qint64(1) << 62);

    // A requirement of 0 skips the space measurement: the result is Ok with both counts -1.
    r = checkFreeSpace(tmp.path(), 0);
    EXPECT_EQ(r.status, Ok);
    EXPECT_EQ(r.bytesAvailable, -1);
    EXPECT_EQ(r.requiredBytes, -1);

    // A staging folder where nobody, root included, can create files: the probe write fails.
    const QString root = tmp.filePath("dl");
    QDir().mkpath(root);
    // .staging is a symlink into /proc, so creating the probe file fails even for root. The error
    // text reaches detail, and no space is measured.
    ASSERT_TRUE(QFile::link("/proc/self", root + "/.staging"));
    r = checkFolder(root, -1);
    EXPECT_EQ(r.status, ProbeWriteFailed);
    EXPECT_FALSE(r.detail.isEmpty());
    EXPECT_EQ(r.bytesAvailable, -1);
}

TEST(DownloadFolderProbe, ReportsTheStateOfEachFolder)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(writeFile(tmp.filePath("file"), QByteArray()));
    QDir().mkpath(tmp.filePath("readonly"));
    // With read and search only, a non-root user cannot create .staging inside.
    QFile::setPermissions(tmp.filePath("readonly"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);

    struct Case
    {
        const char* label;
        QString path;
        qint32 status;
    };
    QList<Case> cases{
        {"blank", "   ", EmptyPath},
        {"missing folder is created", tmp.filePath("new/dl"), Ok},
        {"file in its place", tmp.filePath("file"), CreateFolderFailed},
        {"below a file", tmp.filePath("file/dl"), CreateFolderFailed},
        // The kernel's process folders refuse new entries even to root.
        {"no room for working folders", "/proc/self", CreateStagingFailed},
        {"healthy", tmp.path(), Ok},
    };
    if (::geteuid() != 0)
        cases.append({"read-only folder", tmp.filePath("readonly"), CreateStagingFailed});

    VespiraDownloadFolderProbe* probe = VespiraDownloadFolderProbe::instance();
    ASSERT_EQ(probe, VespiraDownloadFolderProbe::instance());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QSignalSpy ready(probe, &VespiraDownloadFolderProbe::resultReady);
        probe->request(c.path, false);
        // The spy is created fresh for each case, so entry 0 belongs to this request. The wait
        // allows up to 30 s.
        ASSERT_TRUE(waitUntil([&] { return ready.count() > 0; }, 30000));
        EXPECT_EQ(ready.at(0).at(0).toString(), normalizePath(c.path));
        Result r;
        ASSERT_TRUE(probe->getResult(c.path, r));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.requiredBytes, -1);
        // For Ok and for statuses ordered at or after CreateStagingFailed, no probe file may be
        // left behind in .staging.
        if (r.status == Ok || r.status >= CreateStagingFailed) {
            EXPECT_TRUE(probeLeftovers(r.path).isEmpty());
        }
    }
    // Creating a missing folder also creates its .staging and .locks subfolders.
    EXPECT_TRUE(QFileInfo(tmp.filePath("new/dl/.staging")).isDir());
    EXPECT_TRUE(QFileInfo(tmp.filePath("new/dl/.locks")).isDir());
    QFile::setPermissions(tmp.filePath("readonly"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST(DownloadFolderProbe, RunsOneCheckPerFolderAndCachesIt)
{
    QTemporaryDir tmp;
    VespiraDownloadFolderProbe* probe = VespiraDownloadFolderProbe::instance();
    // The spy is attached before the first request, so no signal is missed.
    QSignalSpy ready(probe, &VespiraDownloadFolderProbe::resultReady);
    const QString key = normalizePath(tmp.path());

    // Two overlapping requests, in different spellings of one folder: one check, one signal.
    probe->request(tmp.path(), false);
    probe->request(tmp.path() + "/./", false);
    ASSERT_TRUE(waitUntil([&] { return ready.count() > 0; }, 30000));
    // Spinning the event loop another 200 ms gives a second, unwanted signal time to arrive before
    // the count is checked.
    tarsilon::test::spin(200);
    ASSERT_EQ(ready.count(), 1);
    EXPECT_EQ(ready.at(0).at(0).toString(), key);

    // Cached: nothing runs again.
    probe->request(tmp.path() + "//", false);
    tarsilon::test::spin(200);
    EXPECT_EQ(ready.count(), 1);

    // Forced: the cached result is gone until the new one arrives.
    probe->request(tmp.path(), true);
    Result r;
    // The forced request removed the entry at once, so getResult fails until the rerun signals.
    EXPECT_FALSE(probe->getResult(tmp.path(), r));
    ASSERT_TRUE(waitUntil([&] { return ready.count() == 2; }, 30000));
    ASSERT_TRUE(probe->getResult(tmp.path(), r));
    EXPECT_EQ(r.status, Ok);
    EXPECT_EQ(r.path, key);
}
