// The history store over the real port: availability words, publication recovery, replaceability
// and the missing port.
#include "CloudDownloadHistoryStore.h"
#include "CloudDownloadPaths.h"
#include "CloudDownloadRecords.h"
#include "DownloadStoreFixture.h"

#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QLockFile>

#include <cerrno>

using namespace CloudDownloadHistoryStore;
using tarsilon::test::freshDir;
using tarsilon::test::writeFile;

namespace {

// Returns the availability of the history copy whose directoryPath equals directory. "<absent>"
// makes a copy that is missing from the history fail the comparison with a readable value.
QString availabilityOf(const QList<QJsonObject>& history, const QString& directory)
{
    for (const QJsonObject& copy : history) {
        if (copy.value(QLatin1String("directoryPath")).toString() == directory)
            return copy.value(QLatin1String("availability")).toString();
    }
    return QStringLiteral("<absent>");
}

} // namespace

TEST_F(DownloadStoreTest, RecordPathsNameTheirFolder)
{
    // A manifest path names its folder, but a download-task.json path is returned unchanged rather
    // than cut to its folder.
    EXPECT_EQ(recordDirectory(QStringLiteral("/r/Result/download-manifest.json")), QStringLiteral("/r/Result"));
    EXPECT_EQ(recordDirectory(QStringLiteral("/r/.staging/t/download-task.json")),
              QStringLiteral("/r/.staging/t/download-task.json"));
    // Repeated slashes, "." segments and a trailing slash are all removed.
    EXPECT_EQ(recordDirectory(QStringLiteral("/r//x/./y/")), QStringLiteral("/r/x/y"));
    EXPECT_TRUE(CloudDownloadHistoryStore::isInsideDirectory(QStringLiteral("/r/a"), QStringLiteral("/r/a")));
    EXPECT_TRUE(CloudDownloadHistoryStore::isInsideDirectory(QStringLiteral("/r/a/b"), QStringLiteral("/r/a")));
    // Containment goes by whole path segments: /r/ab is not inside /r/a although it starts with
    // it, and a folder counts as inside itself.
    EXPECT_FALSE(CloudDownloadHistoryStore::isInsideDirectory(QStringLiteral("/r/ab"), QStringLiteral("/r/a")));

    storeCopy(QStringLiteral("/r/Result"), manifest());
    // The record is read back through its manifest path; manifest() gives res-1 as the
    // cloudResourceId.
    EXPECT_EQ(readRecord(QStringLiteral("/r/Result/download-manifest.json")).value("cloudResourceId").toString(),
              QStringLiteral("res-1"));
    // A path below a stored copy maps to that copy's folder. /r/Results shares only a prefix with
    // /r/Result, so it has no owner.
    EXPECT_EQ(owningCopyDirectory(QStringLiteral("/r/Result/sub/file.ply")), QStringLiteral("/r/Result"));
    EXPECT_EQ(owningCopyDirectory(QStringLiteral("/r/Results")), QString());
}

TEST_F(DownloadStoreTest, AvailabilityOfEveryCopy)
{
    const QString root = freshDir(QStringLiteral("history/TarsilonDownload"));
    const QString gone = tarsilon::test::tempRoot() + QStringLiteral("/history/GoneRoot");
    const QString unreachable = QStringLiteral("/unreachable-drive/TarsilonDownload");
    // folder() names a copy under the fresh root. extracted() builds a Ready manifest whose one
    // listed file, m.ply, is 3 bytes, and lets a case override any key.
    auto folder = [&](const char* name) { return root + QLatin1Char('/') + QLatin1String(name); };
    auto extracted = [&](const char* name, QJsonObject extra = {}) {
        QJsonObject m = manifest(QLatin1String(name), root);
        m.insert(QStringLiteral("materializationState"), QStringLiteral("Ready"));
        m.insert(QStringLiteral("relativeOpenablePath"), QStringLiteral("m.ply"));
        m.insert(QStringLiteral("files"), QJsonArray{QJsonObject{{"path", "m.ply"}, {"size", 3}}});
        for (auto it = extra.begin(); it != extra.end(); ++it)
            m.insert(it.key(), it.value());
        return m;
    };

    // 3 bytes on disk match the listed 3, so this copy is expected to be Available.
    ASSERT_TRUE(writeFile(folder("available/m.ply"), "abc"));
    storeCopy(folder("available"), extracted("available"));
    ASSERT_TRUE(writeFile(folder("cleanup/m.ply"), "abc"));
    // The same healthy copy with an archiveRemovalError recorded is CleanupPending.
    storeCopy(folder("cleanup"), extracted("cleanup", {{"archiveRemovalError", "busy"}}));
    // 4 bytes on disk against a listed 3 makes the copy Corrupt.
    ASSERT_TRUE(writeFile(folder("corrupt/m.ply"), "abcd"));
    storeCopy(folder("corrupt"), extracted("corrupt"));
    ASSERT_TRUE(writeFile(folder("empty/m.ply"), ""));
    // An empty file list makes the copy Incomplete even though m.ply is on disk.
    storeCopy(folder("empty"), extracted("empty", {{"files", QJsonArray()}}));
    ASSERT_TRUE(writeFile(folder("listed-missing/m.ply"), "abc"));
    // gone.bin is missing, so the copy is Incomplete. m.ply also mismatches its listed 9 bytes,
    // yet the expected word stays Incomplete rather than Corrupt.
    storeCopy(folder("listed-missing"),
              extracted("listed-missing", {{"files", QJsonArray{QJsonObject{{"path", "gone.bin"}},
                                                                QJsonObject{{"path", "m.ply"}, {"size", 9}}}}}));
    // An unextracted archive of 5 bytes, matching sizeBytes 5, is NotMaterialized.
    ASSERT_TRUE(writeFile(folder("archive/d.zip"), "12345"));
    storeCopy(folder("archive"), [&] {
        QJsonObject m = manifest(QStringLiteral("archive"), root);
        m.insert(QStringLiteral("materializationState"), QStringLiteral("NotMaterialized"));
        m.insert(QStringLiteral("relativeDataPath"), QStringLiteral("d.zip"));
        m.insert(QStringLiteral("sizeBytes"), 5);
        return m;
    }());
    // A 3-byte archive against sizeBytes 5 is Incomplete; this manifest sets no
    // materializationState at all.
    ASSERT_TRUE(writeFile(folder("short-archive/d.zip"), "123"));
    storeCopy(folder("short-archive"), [&] {
        QJsonObject m = manifest(QStringLiteral("short-archive"), root);
        m.insert(QStringLiteral("relativeDataPath"), QStringLiteral("d.zip"));
        m.insert(QStringLiteral("sizeBytes"), 5);
        return m;
    }());
    // Recorded but never created on disk, under a root that exists: Missing.
    storeCopy(folder("deleted-folder"), extracted("deleted-folder"));
    // Its root directory does not exist either, yet the copy is still expected to be Missing.
    storeCopy(gone + QStringLiteral("/x"), manifest(QStringLiteral("gone"), gone));
    storeCopy(unreachable + QStringLiteral("/x"), manifest(QStringLiteral("unreachable"), unreachable));
    // This manifest is built without a root argument, and its copy is expected to be Unavailable.
    storeCopy(QStringLiteral("/no-root/x"), manifest(QStringLiteral("no-root")));

    // The unreachable drive answers "permission denied" as a disconnected share would.
    setPathProber([](const QString& path) {
        PathProbe probe;
        if (path.startsWith(QLatin1String("/unreachable-drive")))
            probe.error = EACCES;
        else if (!QFileInfo::exists(path))
            probe.error = ENOENT;
        else {
            probe.isDirectory = QFileInfo(path).isDir();
            probe.readable = probe.isDirectory;
        }
        return probe;
    });

    QString error;
    const QList<QJsonObject> history = loadDownloadHistory(&error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    const struct { QString directory; const char* availability; } expected[] = {
        {folder("available"), "Available"},       {folder("cleanup"), "CleanupPending"},
        {folder("corrupt"), "Corrupt"},           {folder("empty"), "Incomplete"},
        {folder("listed-missing"), "Incomplete"}, {folder("archive"), "NotMaterialized"},
        {folder("short-archive"), "Incomplete"},  {folder("deleted-folder"), "Missing"},
        {gone + "/x", "Missing"},                 {unreachable + "/x", "Unavailable"},
        {QStringLiteral("/no-root/x"), "Unavailable"},
    };
    for (const auto& row : expected)
        EXPECT_EQ(availabilityOf(history, row.directory), QLatin1String(row.availability)) << row.directory.toStdString();
    // For the unextracted copy, entryPath points at the archive; for the extracted one, it points
    // at the openable file.
    for (const QJsonObject& copy : history) {
        if (copy.value("directoryPath").toString() == folder("archive")) {
            EXPECT_EQ(copy.value("entryPath").toString(), folder("archive/d.zip"));
        } else if (copy.value("directoryPath").toString() == folder("available")) {
            EXPECT_EQ(copy.value("entryPath").toString(), folder("available/m.ply"));
        }
    }
}

TEST_F(DownloadStoreTest, SettlesAnInterruptedPublicationUnderItsLock)
{
    const QString root = freshDir(QStringLiteral("recovery/TarsilonDownload"));
    const QString source = root + QStringLiteral("/.staging/t1/complete");
    const QString target = root + QStringLiteral("/Org/model");
    // The lock path for publishing "model" under the Org folder; after loading, its .locks folder
    // is expected to be gone once empty.
    const QString lockPath = ResourceCenterVespira::publishLockPath(root + QStringLiteral("/Org"), QStringLiteral("model"));
    // The folder moved, the record did not: a crash between the rename and the record move.
    ASSERT_TRUE(QDir().mkpath(target));
    storeCopy(source, manifest(QStringLiteral("res-1"), root), false);
    const QJsonObject transaction{{"sourceDirectory", source}, {"targetDirectory", target}, {"lockPath", lockPath}};
    storeTransaction(QStringLiteral("publication"), source, transaction);

    {
        // Held by another publisher: left alone.
        QLockFile held(lockPath);
        ASSERT_TRUE(ResourceCenterVespira::lockInLocksFolder(held, lockPath, 0));
        QString error;
        loadDownloadHistory(&error);
        EXPECT_TRUE(error.isEmpty());
        EXPECT_EQ(transactions(QStringLiteral("publication")).size(), 1);
        EXPECT_TRUE(storedRecord(target).isEmpty());
    }

    QString error;
    // With the lock free, loading completes the publication: the record moves to the target, the
    // source record and the transaction are removed, and the empty lock folder is deleted.
    const QList<QJsonObject> history = loadDownloadHistory(&error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_TRUE(transactions(QStringLiteral("publication")).isEmpty());
    EXPECT_EQ(storedRecord(target).value("cloudResourceId").toString(), QStringLiteral("res-1"));
    EXPECT_TRUE(storedRecord(source).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/Org/.locks"))) << "the empty lock folder is removed";

    // A failing record move ends the load with its error.
    storeCopy(root + QStringLiteral("/.staging/t2/complete"), manifest(QStringLiteral("res-2"), root), false);
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/Org/other")));
    storeTransaction(QStringLiteral("publication"), QStringLiteral("t2"),
                     {{"sourceDirectory", root + "/.staging/t2/complete"}, {"targetDirectory", root + "/Org/other"},
                      {"lockPath", root + "/Org/.locks/p2.lock"}});
    // Every RelocateCopy request fails with a fixed error; returning nullopt lets other operations
    // go through to the port.
    intercept = [](const TarsilonDownloadStorage::Request& r) -> std::optional<TarsilonDownloadStorage::Result> {
        if (r.operation != TarsilonDownloadStorage::RelocateCopy)
            return std::nullopt;
        TarsilonDownloadStorage::Result failed;
        failed.error = QStringLiteral("disk I/O error");
        return failed;
    };
    // A failed record move makes the whole load return nothing with that error, and the
    // transaction is kept.
    EXPECT_TRUE(loadDownloadHistory(&error).isEmpty());
    EXPECT_EQ(error, QStringLiteral("disk I/O error"));
    EXPECT_EQ(transactions(QStringLiteral("publication")).size(), 1);
}

TEST_F(DownloadStoreTest, ReplaceableDirectoryHoldsOnlyRecordedFiles)
{
    const QString dir = freshDir(QStringLiteral("replace/TarsilonDownload/model"));
    // The stored record lists d.zip and sub/m.ply, and fresh names new.ply as its openable file.
    // All three exist, so the folder holds only recorded content.
    QJsonObject stored = manifest();
    stored.insert(QStringLiteral("relativeDataPath"), QStringLiteral("d.zip"));
    stored.insert(QStringLiteral("files"), QJsonArray{QJsonObject{{"path", "sub/m.ply"}}});
    storeCopy(dir, stored);
    ASSERT_TRUE(writeFile(dir + QStringLiteral("/d.zip")));
    ASSERT_TRUE(writeFile(dir + QStringLiteral("/sub/m.ply")));
    QJsonObject fresh = manifest();
    fresh.insert(QStringLiteral("relativeOpenablePath"), QStringLiteral("new.ply"));
    ASSERT_TRUE(writeFile(dir + QStringLiteral("/new.ply")));

    QString error;
    EXPECT_TRUE(verifyReplaceableDirectory(dir, fresh, &error)) << error.toStdString();

    // An unrecorded file anywhere under the folder blocks replacement; the message names that file
    // and then the folder.
    ASSERT_TRUE(writeFile(dir + QStringLiteral("/sub/notes.txt")));
    EXPECT_FALSE(verifyReplaceableDirectory(dir, fresh, &error));
    EXPECT_EQ(error, QStringLiteral("Unrecognized content must be moved before replacing this download: ") + dir
                         + QStringLiteral("/sub/notes.txt: ") + dir);
    QFile::remove(dir + QStringLiteral("/sub/notes.txt"));

    // A symbolic link counts as linked content and is refused even though it points at a recorded
    // file.
    ASSERT_TRUE(QFile::link(dir + QStringLiteral("/d.zip"), dir + QStringLiteral("/link.zip")));
    EXPECT_FALSE(verifyReplaceableDirectory(dir, fresh, &error));
    EXPECT_EQ(error, QStringLiteral("The original directory contains linked or inaccessible content: ") + dir);
    QFile::remove(dir + QStringLiteral("/link.zip"));

    // A different fid marks the record as belonging to another resource.
    QJsonObject other = fresh;
    other.insert(QStringLiteral("fid"), QStringLiteral("fid-2"));
    EXPECT_FALSE(verifyReplaceableDirectory(dir, other, &error));
    EXPECT_EQ(error, QStringLiteral("The original directory belongs to a different resource: ") + dir);

    QJsonObject escaping = fresh;
    // A relative path that leaves the folder through .. makes the inventory invalid.
    escaping.insert(QStringLiteral("relativeDataPath"), QStringLiteral("../elsewhere.zip"));
    EXPECT_FALSE(verifyReplaceableDirectory(dir, escaping, &error));
    EXPECT_EQ(error, QStringLiteral("The recorded file inventory contains an invalid path: ") + dir);

    // sub has no record of its own, so its metadata can't be verified.
    EXPECT_FALSE(verifyReplaceableDirectory(dir + QStringLiteral("/sub"), fresh, &error));
    EXPECT_EQ(error, QStringLiteral("Cannot verify the original download metadata. : ") + dir + QStringLiteral("/sub"));
}

TEST_F(DownloadStoreTest, RetiresOnlyItsOwnStagingCopy)
{
    // A complete staging copy whose record carries the completion id c1.
    const QString complete = QStringLiteral("/r/TarsilonDownload/.staging/t1/complete");
    QJsonObject m = manifest();
    m.insert(QStringLiteral("downloadCompletionId"), QStringLiteral("c1"));
    storeCopy(complete, m, false);
    QString error;
    // A published folder is not a staging copy, so it is refused.
    EXPECT_FALSE(retireStagingCopy(QStringLiteral("/r/TarsilonDownload/model"), {QStringLiteral("c1")}, &error));
    EXPECT_EQ(error, QStringLiteral("Only a registered complete staging copy can be retired."));
    // A completion set without c1 still returns true but keeps the record; only the matching id
    // removes it.
    EXPECT_TRUE(retireStagingCopy(complete, {QStringLiteral("c2")}, &error));
    EXPECT_FALSE(storedRecord(complete).isEmpty()) << "a foreign completion is left alone";
    EXPECT_TRUE(retireStagingCopy(complete, {QStringLiteral("c1")}, &error)) << error.toStdString();
    EXPECT_TRUE(storedRecord(complete).isEmpty());
}

TEST_F(DownloadStoreTest, WithoutAPortEverythingIsUnavailable)
{
    // A default Port replaces the installed one, so every store call below must fail with the same
    // message.
    TarsilonDownloadStorage::installPort(TarsilonDownloadStorage::Port());
    const QString unavailable = QStringLiteral("Download history storage is unavailable.");
    QString error;
    EXPECT_TRUE(loadDownloadHistory(&error).isEmpty());
    EXPECT_EQ(error, unavailable);
    EXPECT_TRUE(readRecord(QStringLiteral("/x"), &error).isEmpty());
    EXPECT_EQ(error, unavailable);
    EXPECT_FALSE(writeCopy(QStringLiteral("/x"), manifest(), &error, true));
    EXPECT_EQ(error, unavailable);
    EXPECT_FALSE(moveCopy(QStringLiteral("/x"), QStringLiteral("/y"), &error));
    EXPECT_EQ(error, unavailable);
    EXPECT_TRUE(listCopies(&error).isEmpty());
    EXPECT_EQ(error, unavailable);
    EXPECT_FALSE(migrateLegacyDownloads({QStringLiteral("/x")}, &error));
    EXPECT_EQ(error, unavailable);
    // writeRecord reports its failure through an Error with a code rather than through a string.
    ResourceCenterVespira::Error record;
    EXPECT_FALSE(writeRecord(QStringLiteral("/x/download-manifest.json"), manifest(), &record));
    EXPECT_EQ(record.code, QStringLiteral("DOWNLOAD_STORAGE_FAILED"));
    EXPECT_EQ(record.message, unavailable);
}

TEST_F(DownloadStoreTest, MissingUnderReadableParent)
{
    const QString base = freshDir(QStringLiteral("missing"));
    // This is true although base/gone does not exist either: the nearest existing ancestor, base,
    // is a readable folder.
    EXPECT_TRUE(isMissingUnderReadableParent(base + QStringLiteral("/gone/deeper")));
    EXPECT_FALSE(isMissingUnderReadableParent(base)) << "it exists";
    EXPECT_FALSE(isMissingUnderReadableParent(QString()));
    ASSERT_TRUE(writeFile(base + QStringLiteral("/file")));
    // The nearest existing path is a file, not a folder, so the answer is false.
    EXPECT_FALSE(isMissingUnderReadableParent(base + QStringLiteral("/file/x"))) << "the parent is no folder";
    // base now answers EACCES and every other path answers ENOENT, so the existing ancestor can't
    // be read and the answer is false.
    setPathProber([&](const QString& path) {
        PathProbe probe;
        probe.error = path == base ? EACCES : ENOENT;
        return probe;
    });
    EXPECT_FALSE(isMissingUnderReadableParent(base + QStringLiteral("/gone")));
}
