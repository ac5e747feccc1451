// Publication of a finished folder under a free name, the record writer and the MD5 of a file.
#include "CloudDownloadPaths.h"
#include "CloudDownloadRecords.h"
#include "DownloadStoreFixture.h"
#include "VespiraRegions.h"

#include "TestFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

using namespace ResourceCenterVespira;
using tarsilon::test::freshDir;
using tarsilon::test::writeFile;

namespace {

// Outcome of one publication attempt: `ok` is the call's return value, `path` receives the folder
// actually used and `error` is filled when it fails.
struct Published
{
    bool ok = false;
    QString path;
    Error error;
};

// Wraps publishCompletedDirectoryWithFallback so each test reads the result, the chosen path and
// the error from one value.
Published publish(const QString& source, const QString& target)
{
    Published p;
    p.ok = publishCompletedDirectoryWithFallback(source, target, &p.path, &p.error);
    return p;
}

} // namespace

class PublicationTest : public DownloadStoreTest
{
protected:
    // A finished staging folder with its stored record.
    QString staged(const QString& task, const QString& resource = QStringLiteral("res-1"))
    {
        // The staging folder is root/.staging/<task>/complete, and it holds a model.ply and a
        // stored record for `resource`.
        const QString source = root + QStringLiteral("/.staging/") + task + QStringLiteral("/complete");
        EXPECT_TRUE(writeFile(source + QStringLiteral("/model.ply"), "ply"));
        storeCopy(source, manifest(resource, root), false);
        return source;
    }

    void SetUp() override
    {
        DownloadStoreTest::SetUp();
        // Each test gets its own root, named after the running test, so folders and records made
        // by one test cannot collide with another's.
        root = freshDir(QStringLiteral("publish/") + QString::fromLatin1(
                                                          ::testing::UnitTest::GetInstance()->current_test_info()->name())
                        + QStringLiteral("/TarsilonDownload"));
    }

    QString root;
};

TEST_F(PublicationTest, TakesTheNextFreeName)
{
    // A "%2" in the cloud's name stays as it is in the free name.
    const QString percent = root + QStringLiteral("/Org/model %2");
    // An existing folder at the requested name forces the " (1)" suffix, which is appended
    // literally after "%2".
    ASSERT_TRUE(QDir().mkpath(percent));
    const Published named = publish(staged(QStringLiteral("t0")), percent);
    ASSERT_TRUE(named.ok) << named.error.message.toStdString();
    EXPECT_EQ(named.path, root + QStringLiteral("/Org/model %2 (1)"));

    const QString target = root + QStringLiteral("/Org/model");
    ASSERT_TRUE(QDir().mkpath(target));
    Published p = publish(staged(QStringLiteral("t1")), target);
    ASSERT_TRUE(p.ok) << p.error.message.toStdString();
    // "model" already exists, so the first free candidate is "model (1)"; the published folder
    // keeps its files and its stored record.
    EXPECT_EQ(p.path, root + QStringLiteral("/Org/model (1)"));
    EXPECT_TRUE(QFile::exists(p.path + QStringLiteral("/model.ply")));
    EXPECT_EQ(storedRecord(p.path).value("cloudResourceId").toString(), QStringLiteral("res-1"));
    // A successful publication leaves no pending publication transaction behind and no .locks
    // folder next to the target.
    EXPECT_TRUE(transactions(QStringLiteral("publication")).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/Org/.locks")));

    // With "model" and "model (1)" both taken, the next candidate is "model (2)".
    p = publish(staged(QStringLiteral("t2")), target);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.path, root + QStringLiteral("/Org/model (2)"));
}

TEST_F(PublicationTest, SkipsANameReservedByAnotherCopyAndReusesItsOwn)
{
    const QString target = root + QStringLiteral("/Org/model");
    // A stored record for a different resource at the target name makes that name unavailable even
    // though this test never writes the folder's content.
    storeCopy(target, manifest(QStringLiteral("someone-else"), root));
    Published p = publish(staged(QStringLiteral("t1")), target);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.path, root + QStringLiteral("/Org/model (1)"));

    const QString mine = root + QStringLiteral("/Org/mine");
    storeCopy(mine, manifest(QStringLiteral("res-2"), root));
    // The record at `mine` belongs to res-2, the same resource being published, so the publication
    // reuses that exact path.
    p = publish(staged(QStringLiteral("t2"), QStringLiteral("res-2")), mine);
    ASSERT_TRUE(p.ok) << p.error.message.toStdString();
    EXPECT_EQ(p.path, mine) << "a record of the same version does not reserve the name";
}

TEST_F(PublicationTest, NeverReplacesAFolderMadeBetweenTheCheckAndTheRename)
{
    const QString target = root + QStringLiteral("/Org/model");
    const QString source = staged(QStringLiteral("t1"));
    bool raced = false;
    // Another process creates the candidate folder just as the publication is recorded.
    intercept = [&](const TarsilonDownloadStorage::Request& r) -> std::optional<TarsilonDownloadStorage::Result> {
        if (r.operation == TarsilonDownloadStorage::StoreTransaction && !raced) {
            raced = true;
            EXPECT_TRUE(QDir().mkpath(target));
            EXPECT_TRUE(writeFile(target + QStringLiteral("/theirs.txt"), "theirs"));
        }
        return std::nullopt;
    };
    const Published p = publish(source, target);
    ASSERT_TRUE(p.ok) << p.error.message.toStdString();
    // Publication moves on to "model (1)", and the folder created in between keeps theirs.txt and
    // receives no model.ply.
    EXPECT_EQ(p.path, root + QStringLiteral("/Org/model (1)"));
    EXPECT_TRUE(QFile::exists(target + QStringLiteral("/theirs.txt")));
    EXPECT_FALSE(QFile::exists(target + QStringLiteral("/model.ply")));
}

TEST_F(PublicationTest, AFailedRecordMoveRenamesBack)
{
    const QString source = staged(QStringLiteral("t1"));
    // Only RelocateCopy fails, with a locked-database message, so the folder move can succeed
    // while moving the record fails.
    intercept = [](const TarsilonDownloadStorage::Request& r) -> std::optional<TarsilonDownloadStorage::Result> {
        if (r.operation != TarsilonDownloadStorage::RelocateCopy)
            return std::nullopt;
        TarsilonDownloadStorage::Result failed;
        failed.error = QStringLiteral("database is locked");
        return failed;
    };
    const Published p = publish(source, root + QStringLiteral("/Org/model"));
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.error.code, QStringLiteral("DOWNLOAD_STORAGE_FAILED"));
    EXPECT_EQ(p.error.message, QStringLiteral("database is locked"));
    // The folder is renamed back into staging, the target does not exist, and the storage error is
    // passed through as DOWNLOAD_STORAGE_FAILED with its message.
    EXPECT_TRUE(QFile::exists(source + QStringLiteral("/model.ply")));
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/Org/model")));
    EXPECT_EQ(transactions(QStringLiteral("publication")).size(), 1) << "left for recovery";
}

TEST_F(PublicationTest, RefusalsWithoutRecordOrName)
{
    // A staging folder with no stored record is refused before any name is chosen.
    const QString bare = root + QStringLiteral("/.staging/t1/complete");
    ASSERT_TRUE(QDir().mkpath(bare));
    Published p = publish(bare, root + QStringLiteral("/Org/model"));
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.error.code, QStringLiteral("DOWNLOAD_STORAGE_FAILED"));
    EXPECT_EQ(p.error.message, QStringLiteral("The prepared download metadata is unavailable."));

    // A target whose last name is only blanks is published under the name "result".
    p = publish(staged(QStringLiteral("t2")), root + QStringLiteral("/Org/   "));
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.path, root + QStringLiteral("/Org/result"));
    EXPECT_TRUE(publishLockPath(root, QStringLiteral("m")).startsWith(root + QStringLiteral("/.locks/publish-")));
    // Lock paths live under root/.locks/publish-, and names that differ only in case get different
    // lock files.
    EXPECT_NE(publishLockPath(root, QStringLiteral("m")), publishLockPath(root, QStringLiteral("M")));
}

TEST_F(PublicationTest, RecordWriterSetsTheManagedRoot)
{
    Error error;
    const QString staging = root + QStringLiteral("/.staging/t1/complete/download-manifest.json");
    // A record written inside root's staging area stores root as its managedRootPath.
    ASSERT_TRUE(CloudDownloadHistoryStore::writeRecord(staging, manifest(), &error)) << error.message.toStdString();
    EXPECT_EQ(storedRecord(root + QStringLiteral("/.staging/t1/complete")).value("managedRootPath").toString(), root);

    const QString elsewhere = QStringLiteral("/elsewhere/model/download-manifest.json");
    ASSERT_TRUE(CloudDownloadHistoryStore::writeRecord(elsewhere, manifest(QStringLiteral("r2")), &error));
    // A record outside any known root gets the default download root from resolveDownloadRoot().
    EXPECT_EQ(storedRecord(QStringLiteral("/elsewhere/model")).value("managedRootPath").toString(), resolveDownloadRoot());

    QJsonObject replacing = manifest(QStringLiteral("r3"));
    storeCopy(QStringLiteral("/old/model"), manifest(QStringLiteral("r3"), QStringLiteral("/old")));
    replacing.insert(QStringLiteral("replacementDirectory"), QStringLiteral("/old/model"));
    ASSERT_TRUE(CloudDownloadHistoryStore::writeRecord(QStringLiteral("/new/model/download-manifest.json"), replacing, &error));
    // When the manifest names a replacementDirectory, the new record takes the managed root of the
    // replaced copy ("/old"), not one derived from its own path.
    EXPECT_EQ(storedRecord(QStringLiteral("/new/model")).value("managedRootPath").toString(), QStringLiteral("/old"));

    const QString taskPath = root + QStringLiteral("/.staging/t1/download-task.json");
    // Writing a download-task.json records one "download" transaction that points back to the task
    // file.
    ASSERT_TRUE(CloudDownloadHistoryStore::writeRecord(taskPath, {{"taskId", "t1"}, {"entryId", "e"}}, &error));
    const QList<QJsonObject> tasks = transactions(QStringLiteral("download"));
    ASSERT_EQ(tasks.size(), 1);
    EXPECT_EQ(tasks.first().value("taskFilePath").toString(), taskPath);
}

TEST_F(PublicationTest, LocalCopyChecks)
{
    const QString folder = root + QStringLiteral("/Org/model");
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/d.zip"), "12345"));
    QJsonObject m = manifest(QStringLiteral("res"), root);
    m.insert(QStringLiteral("relativeDataPath"), QStringLiteral("d.zip"));
    storeCopy(folder, m);
    const QString manifestPath = folder + QStringLiteral("/download-manifest.json");
    // The region, scope, resource, version string and file id stay fixed and match the stored
    // copy; only the expected file path and the size vary.
    auto valid = [&](const QString& expected, qint64 size) {
        return isValidLocalCopy(manifestPath, expected, Europe, QStringLiteral("scope-1"), QStringLiteral("res"),
                                QStringLiteral("md5=abc|size=3"), QStringLiteral("fid-1"), size);
    };
    // d.zip holds 5 bytes, so a size of 5 passes, and "/./d.zip" names the same file once cleaned.
    EXPECT_TRUE(valid(QString(), 5));
    EXPECT_TRUE(valid(folder + QStringLiteral("/./d.zip"), 5));
    EXPECT_FALSE(valid(QString(), 0)) << "an unmaterialised copy needs a size";
    EXPECT_FALSE(valid(QString(), 4));
    // A path that differs only in letter case is rejected, like the size 4 above.
    EXPECT_FALSE(valid(folder + QStringLiteral("/D.ZIP"), 5));
    // The same copy checked for Japan fails because its record belongs to another region.
    EXPECT_FALSE(isValidLocalCopy(manifestPath, QString(), Japan, QStringLiteral("scope-1"), QStringLiteral("res"),
                                  QStringLiteral("md5=abc|size=3"), QStringLiteral("fid-1"), 5));

    ASSERT_TRUE(writeFile(folder + QStringLiteral("/out/m.ply"), "abc"));
    m.insert(QStringLiteral("materializationState"), QStringLiteral("Ready"));
    // The openable path uses a backslash separator, and it still resolves to out/m.ply below.
    m.insert(QStringLiteral("relativeOpenablePath"), QStringLiteral("out\\m.ply"));
    storeCopy(folder, m);
    // Once the copy is Ready, a size of 0 is accepted.
    EXPECT_TRUE(valid(QString(), 0));
    qint64 size = 0;
    EXPECT_EQ(openableFileOfCopy(manifestPath, m, &size), folder + QStringLiteral("/out/m.ply"));
    // Without sizeBytes in the record, the reported size is the file's actual length of 3 bytes.
    EXPECT_EQ(size, 3);
    m.insert(QStringLiteral("sizeBytes"), 77);
    EXPECT_EQ(openableFileOfCopy(manifestPath, m, &size), folder + QStringLiteral("/out/m.ply"));
    // A sizeBytes value in the record takes precedence over the file's length.
    EXPECT_EQ(size, 77);
}

TEST(FileMd5, EmptyLargeAndMissingFiles)
{
    const QString dir = freshDir(QStringLiteral("md5"));
    ASSERT_TRUE(writeFile(dir + QStringLiteral("/empty"), QByteArray()));
    Error error;
    // The expected value is the standard MD5 of zero bytes.
    EXPECT_EQ(fileMd5Hex(dir + QStringLiteral("/empty"), &error), QByteArray("d41d8cd98f00b204e9800998ecf8427e"));

    // The file is 3 MiB plus 17 bytes, filled with a varying byte pattern. A reader that works in
    // power-of-two chunks therefore ends on a partial chunk, and the reference hash is computed
    // over the same bytes in memory.
    QByteArray large(3 * 1024 * 1024 + 17, Qt::Uninitialized);
    for (int i = 0; i < large.size(); ++i)
        large[i] = char(i * 31 + (i >> 11));
    ASSERT_TRUE(writeFile(dir + QStringLiteral("/large"), large));
    EXPECT_EQ(fileMd5Hex(dir + QStringLiteral("/large"), &error),
              QCryptographicHash::hash(large, QCryptographicHash::Md5).toHex());

    // A missing file yields an empty hash, FILE_READ_FAILED and a non-empty message.
    EXPECT_TRUE(fileMd5Hex(dir + QStringLiteral("/missing"), &error).isEmpty());
    EXPECT_EQ(error.code, QStringLiteral("FILE_READ_FAILED"));
    EXPECT_FALSE(error.message.isEmpty());
}
