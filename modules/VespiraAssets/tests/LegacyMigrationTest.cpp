// The one-time move of older bookkeeping files into the store.
#include "CloudDownloadHistoryStore.h"
#include "DownloadStoreFixture.h"

#include "TestFiles.h"

#include <QFile>
#include <QJsonDocument>

using namespace CloudDownloadHistoryStore;
using tarsilon::test::freshDir;
using tarsilon::test::writeFile;

namespace {

// Serialises a manifest or task object to the bytes written into the legacy files below.
QByteArray json(const QJsonObject& o)
{
    return QJsonDocument(o).toJson();
}

// A legacy task file body; the tasks differ only in taskId, which must match the ".staging" folder
// holding the file.
QJsonObject task(const QString& id)
{
    return {{"taskId", id}, {"entryId", "result:ds:f"}, {"state", "Paused"}};
}

} // namespace

TEST_F(DownloadStoreTest, MigratesLegacyFilesOnceAndNeverThroughLinks)
{
    // Marks migration as pending so the call scans the roots instead of only reading the flag.
    setMigrationPending(true);
    const QString root = freshDir(QStringLiteral("legacy/TarsilonDownload"));
    const QString outside = freshDir(QStringLiteral("legacy/outside"));
    // Builds absolute paths below the legacy root from relative ones.
    auto at = [&](const char* relative) { return root + QLatin1Char('/') + QLatin1String(relative); };

    // A valid manifest with a ".locks" folder beside it; both are expected to be gone once it is
    // migrated.
    ASSERT_TRUE(writeFile(at("Org/good/download-manifest.json"), json(manifest(QStringLiteral("good")))));
    ASSERT_TRUE(QDir().mkpath(at("Org/good/.locks")));
    // A manifest without fid and one that is not JSON stay on disk and are each named in the
    // error.
    QJsonObject noFid = manifest(QStringLiteral("nofid"));
    noFid.remove(QStringLiteral("fid"));
    ASSERT_TRUE(writeFile(at("Org/nofid/download-manifest.json"), json(noFid)));
    ASSERT_TRUE(writeFile(at("Org/broken/download-manifest.json"), "{not json"));
    // Manifests below ".staging" and ".deleting" are neither migrated nor reported.
    ASSERT_TRUE(writeFile(at(".staging/t9/complete/download-manifest.json"), json(manifest(QStringLiteral("staged")))));
    ASSERT_TRUE(writeFile(at(".deleting/x/download-manifest.json"), json(manifest(QStringLiteral("deleting")))));
    // Task t1 lies in a folder named after it and is migrated; t2 lies in "wrong-folder" and is
    // reported.
    ASSERT_TRUE(writeFile(at(".staging/t1/download-task.json"), json(task(QStringLiteral("t1")))));
    ASSERT_TRUE(writeFile(at(".staging/wrong-folder/download-task.json"), json(task(QStringLiteral("t2")))));
    ASSERT_TRUE(writeFile(outside + QStringLiteral("/download-manifest.json"), json(manifest(QStringLiteral("outside")))));
    // A symbolic link inside the root that points outside it; its target must not be read or
    // deleted.
    ASSERT_TRUE(QFile::link(outside, at("Org/linked")));
    // A root that does not exist is passed with the real one and must be skipped silently.
    const QString missingRoot = tarsilon::test::tempRoot() + QStringLiteral("/legacy/NotThere");

    QString error;
    // Any failure makes the whole call return false with one message that lists every bad path.
    EXPECT_FALSE(migrateLegacyDownloads({root, missingRoot}, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Legacy download migration is incomplete: "))) << error.toStdString();
    EXPECT_TRUE(error.contains(at("Org/nofid/download-manifest.json")));
    EXPECT_TRUE(error.contains(at("Org/broken/download-manifest.json")));
    EXPECT_TRUE(error.contains(at(".staging/wrong-folder/download-task.json")));
    EXPECT_FALSE(error.contains(QStringLiteral("staged")));
    EXPECT_FALSE(error.contains(missingRoot)) << "a root that is simply gone is skipped";
    EXPECT_FALSE(error.contains(outside));

    const QJsonObject migrated = storedRecord(at("Org/good"));
    EXPECT_EQ(migrated.value("cloudResourceId").toString(), QStringLiteral("good"));
    // The migrated record keeps the root it was found under.
    EXPECT_EQ(migrated.value("managedRootPath").toString(), root);
    EXPECT_FALSE(QFile::exists(at("Org/good/download-manifest.json")));
    EXPECT_FALSE(QFileInfo::exists(at("Org/good/.locks")));
    EXPECT_TRUE(QFile::exists(at("Org/nofid/download-manifest.json")));
    EXPECT_TRUE(QFile::exists(at(".staging/t9/complete/download-manifest.json")));
    EXPECT_TRUE(QFile::exists(at(".deleting/x/download-manifest.json")));
    EXPECT_TRUE(QFile::exists(outside + QStringLiteral("/download-manifest.json"))) << "nothing read or deleted through a link";
    EXPECT_TRUE(storedRecord(outside).isEmpty());
    EXPECT_FALSE(QFile::exists(at(".staging/t1/download-task.json")));
    // Exactly one download transaction is created, for t1, and it keeps the original task file
    // path.
    const QList<QJsonObject> tasks = transactions(QStringLiteral("download"));
    ASSERT_EQ(tasks.size(), 1);
    EXPECT_EQ(tasks.first().value("taskFilePath").toString(), at(".staging/t1/download-task.json"));

    // A rerun is idempotent: the same failures, nothing duplicated.
    QString again;
    // The rerun returns the same message and adds no second transaction.
    EXPECT_FALSE(migrateLegacyDownloads({root, missingRoot}, &again));
    EXPECT_EQ(again, error);
    EXPECT_EQ(transactions(QStringLiteral("download")).size(), 1);

    // Once the bad files are gone the flag clears; later runs only read it.
    QFile::remove(at("Org/nofid/download-manifest.json"));
    QFile::remove(at("Org/broken/download-manifest.json"));
    QFile::remove(at(".staging/wrong-folder/download-task.json"));
    // With the bad files gone the call succeeds, which clears the pending flag.
    EXPECT_TRUE(migrateLegacyDownloads({root}, &error)) << error.toStdString();
    ASSERT_TRUE(writeFile(at("Org/late/download-manifest.json"), json(manifest(QStringLiteral("late")))));
    // Counts every storage request from here on; returning nullopt passes each one to the real
    // port.
    int requests = 0;
    intercept = [&](const TarsilonDownloadStorage::Request&) -> std::optional<TarsilonDownloadStorage::Result> {
        ++requests;
        return std::nullopt;
    };
    // With the flag cleared, the run makes a single storage request and leaves the newly written
    // manifest where it is.
    EXPECT_TRUE(migrateLegacyDownloads({root}, &error));
    EXPECT_EQ(requests, 1);
    EXPECT_TRUE(QFile::exists(at("Org/late/download-manifest.json")));
}

TEST_F(DownloadStoreTest, MigrationKeepsAManifestOfAnotherStoredVersion)
{
    // Stores a record for the folder, then writes a legacy manifest of the same resource without a
    // root.
    setMigrationPending(true);
    const QString root = freshDir(QStringLiteral("legacy2/TarsilonDownload"));
    const QString folder = root + QStringLiteral("/model");
    QJsonObject stored = manifest(QStringLiteral("res"), root);
    storeCopy(folder, stored);
    QJsonObject same = manifest(QStringLiteral("res"));
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/download-manifest.json"), json(same)));
    QString error;
    // The same version already stored means the legacy file is only deleted.
    EXPECT_TRUE(migrateLegacyDownloads({root}, &error)) << error.toStdString();
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/download-manifest.json"))) << "the same version is only deleted";

    // Re-arms the flag; this manifest claims another cloudVersion for the same folder, so
    // migration fails and keeps the file.
    setMigrationPending(true);
    QJsonObject other = manifest(QStringLiteral("res"));
    other.insert(QStringLiteral("cloudVersion"), QStringLiteral("md5=zzz|size=9"));
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/download-manifest.json"), json(other)));
    EXPECT_FALSE(migrateLegacyDownloads({root}, &error));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/download-manifest.json")));
}
