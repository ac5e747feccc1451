// The cloud plug-in's download tables, reached through the service's port.
#include "IndexTestSupport.h"
#include "ResourceIndexService.h"

#include <os/FileNames.h>

#include <QJsonArray>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace indextest;
using namespace TarsilonDownloadStorage;

namespace {

QJsonObject manifest(const QString& resource, const QString& completion = QString(), const QString& root = QString())
{
    QJsonObject m{{"serviceRegion", "eu"}, {"accountScopeId", "scope-1"}, {"cloudResourceId", resource},
                  {"cloudVersion", "v1"}, {"fid", "file-1"}};
    if (!completion.isEmpty())
        m.insert(QStringLiteral("downloadCompletionId"), completion);
    if (!root.isEmpty())
        m.insert(QStringLiteral("managedRootPath"), root);
    return m;
}

// Sets only the operation and the directory; every other Request field keeps its default.
Request request(int operation, const QString& directory = QString())
{
    Request r;
    r.operation = operation;
    r.directoryPath = directory;
    return r;
}

class DownloadStorage : public ::testing::Test
{
protected:
    // The port is taken after start: the race test shows that a port obtained before start refuses
    // every call.
    void SetUp() override
    {
        path = freshDatabasePath(QStringLiteral("download-storage"));
        service = std::make_unique<ResourceIndexService>(path, nullptr);
        QString error;
        ASSERT_TRUE(service->start(nullptr, &error)) << error.toStdString();
        port = service->getDownloadStoragePort();
    }

    Result call(const Request& r) { return port.invoke(r); }

    // A revision of -1 stores without an expected revision. The cases below show that a matching
    // revision writes, while an older one returns ok and writes nothing.
    Result store(const QString& directory, const QJsonObject& metadata, bool recordHistory = true, qint64 revision = -1)
    {
        Request r = request(StoreCopy, directory);
        r.metadata = metadata;
        r.recordHistory = recordHistory;
        r.expectedRevision = revision;
        return call(r);
    }

    // Uses EXPECT, so a failing lookup is recorded, and the call still returns an empty object
    // that the following checks can use.
    QJsonObject find(const QString& directory)
    {
        const Result r = call(request(FindCopy, directory));
        EXPECT_TRUE(r.ok) << r.error.toStdString();
        return r.records.isEmpty() ? QJsonObject() : r.records.first();
    }

    QString path;
    std::unique_ptr<ResourceIndexService> service;
    Port port;
};

} // namespace

// One row is reused throughout: the first store gives revision 1, and each table case is checked
// against that row's revision afterwards.
TEST_F(DownloadStorage, StoringACopyChecksIdentityAndRevision)
{
    const QString dir = QStringLiteral("/downloads/Site A");
    ASSERT_TRUE(store(dir, manifest("site-a", "c1", "/downloads")).ok);
    QJsonObject copy = find(dir);
    EXPECT_EQ(copy.value("revision").toInt(), 1);
    EXPECT_EQ(copy.value("historyVisible").toBool(), true);
    EXPECT_EQ(copy.value("historyUnread").toBool(), true);
    EXPECT_FALSE(copy.value("recordId").toString().isEmpty());

    const struct
    {
        const char* label;
        QString directory;
        QJsonObject metadata;
        qint64 revision;
        bool ok;
        const char* error;
        int revisionAfter;
    } cases[] = {
        {"trailing separator, same row", dir + QStringLiteral("/"), manifest("site-a", "c1"), -1, true, "", 2},
        {"expected revision matches", dir, manifest("site-a", "c1"), 2, true, "", 3},
        {"older revision: ok and unchanged", dir, manifest("site-a", "c9"), 1, true, "", 3},
        {"another resource", dir, manifest("site-b"), -1, false, "Download destination belongs to a different resource.", 3},
        {"relative folder", QStringLiteral("downloads/x"), manifest("site-a"), -1, false,
         "Download copy requires an absolute directory and metadata.", 3},
        {"empty metadata", dir, QJsonObject(), -1, false, "Download copy requires an absolute directory and metadata.", 3},
    };
    // The cases run in order on the same row, so reordering them changes the revisionAfter values.
    // The revision goes 1→2 (a trailing separator reaches the same row), 2→3 (expected revision 2
    // matches), and stays at 3 for the stale and refused cases.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const Result r = store(c.directory, c.metadata, true, c.revision);
        EXPECT_EQ(r.ok, c.ok);
        // Success cases expect an empty error string.
        EXPECT_EQ(r.error, QString::fromLatin1(c.error));
        // Always reads back `dir`, so refused stores are shown not to have touched the existing
        // row.
        EXPECT_EQ(find(dir).value("revision").toInt(), c.revisionAfter);
    }
    // The stale c9 write was dropped. The managedRootPath from the first store is gone, because a
    // later store replaced the whole metadata object.
    EXPECT_EQ(find(dir).value("metadata").toObject(), manifest("site-a", "c1"));

    // A revision without a row writes nothing; another case is another folder here.
    EXPECT_TRUE(store(QStringLiteral("/downloads/none"), manifest("site-a"), true, 4).ok);
    // An expected revision with no row to match returns ok and creates nothing.
    EXPECT_TRUE(find(QStringLiteral("/downloads/none")).isEmpty());
    // This folder differs from "Site A" only in case and holds another resource, yet it is stored
    // as its own row.
    EXPECT_TRUE(store(QStringLiteral("/downloads/site a"), manifest("site-b"), false).ok);
    // Two rows remain: "Site A" and "site a".
    EXPECT_EQ(call(request(ListCopies)).records.size(), 2);
}

// Download folders whose names are not text keep their bytes: two names that text would have joined into
// one key are two copies, each found and relocated by its own path and read back as it was given.
TEST_F(DownloadStorage, FolderNamesThatAreNotTextKeepTheirBytes)
{
    using tarsilon::os::FileNames;
    // The names and root are built from raw bytes and checked back through toBytes, so the test
    // compares bytes, not text.
    const QString dot = FileNames::fromBytes("/dl/S\xe9.a");
    const QString other = FileNames::fromBytes("/dl/S\xe9\xd0\xae" "a");
    const QString root = FileNames::fromBytes("/dl\xe9");
    ASSERT_TRUE(store(dot, manifest("site-a", "c1", root)).ok);
    ASSERT_TRUE(store(other, manifest("site-b")).ok);
    // The two names are kept as two rows.
    EXPECT_EQ(call(request(ListCopies)).records.size(), 2);
    const QJsonObject copy = find(dot);
    EXPECT_EQ(FileNames::toBytes(copy.value("directoryPath").toString()), QByteArray("/dl/S\xe9.a"));
    EXPECT_EQ(FileNames::toBytes(copy.value("metadata").toObject().value("managedRootPath").toString()),
              QByteArray("/dl\xe9"));
    EXPECT_EQ(find(other).value("metadata").toObject(), manifest("site-b"));

    // Only `dot` is moved; `other` must stay exactly as it was stored.
    Request move = request(RelocateCopy, dot);
    move.targetDirectoryPath = FileNames::fromBytes("/dl/T\xe9.a");
    ASSERT_TRUE(call(move).ok);
    // After the move, the old path finds nothing.
    EXPECT_TRUE(find(dot).isEmpty());
    EXPECT_EQ(FileNames::toBytes(find(move.targetDirectoryPath).value("directoryPath").toString()),
              QByteArray("/dl/T\xe9.a"));
    EXPECT_EQ(find(other).value("metadata").toObject(), manifest("site-b"));
}

TEST_F(DownloadStorage, RelocationOntoACopyOfTheSameResourceMerges)
{
    const QString source = QStringLiteral("/dl/.staging/job-1"), target = QStringLiteral("/dl/Site A");
    // The target is stored first, without history, at revision 1.
    ASSERT_TRUE(store(target, manifest("site-a", "old"), false).ok); // no history on the target
    ASSERT_TRUE(store(source, manifest("site-a", "new", "/dl"), true).ok);
    // The source's history is marked read with its own completion id, so the merge can show that
    // the read mark travels with it.
    Request mark = request(MarkHistoryRead);
    mark.recordId = find(source).value("recordId").toString();
    mark.completionId = QStringLiteral("new");
    ASSERT_TRUE(call(mark).ok);
    // The target's copyId is kept, so the test can show that the merged row keeps the target's
    // identity.
    const QString targetId = find(target).value("copyId").toString();

    Request relocate = request(RelocateCopy, source);
    relocate.targetDirectoryPath = target;
    const Result r = call(relocate);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    const Result all = call(request(ListCopies));
    // The source row is gone after the merge.
    ASSERT_EQ(all.records.size(), 1);
    const QJsonObject merged = all.records.first();
    EXPECT_EQ(merged.value("copyId").toString(), targetId);
    // The merged row takes the source's metadata, including its managed root.
    EXPECT_EQ(merged.value("metadata").toObject(), manifest("site-a", "new", "/dl"));
    // The revision is the target's 1 plus one write.
    EXPECT_EQ(merged.value("revision").toInt(), 2);
    EXPECT_TRUE(merged.value("historyVisible").toBool());
    EXPECT_FALSE(merged.value("historyUnread").toBool()); // the read marker came along
    RawDb raw(path);
    // The managed_root column comes from the source's managedRootPath.
    EXPECT_EQ(raw.scalar(QStringLiteral("SELECT managed_root FROM download_copies")).toString(), QStringLiteral("/dl"));

    // Onto a copy of another resource, and to a relative folder.
    ASSERT_TRUE(store(QStringLiteral("/dl/Site B"), manifest("site-b"), false).ok);
    relocate = request(RelocateCopy, target);
    relocate.targetDirectoryPath = QStringLiteral("/dl/Site B");
    // Moving onto a folder registered to another resource is refused.
    EXPECT_EQ(call(relocate).error, QStringLiteral("Download destination is registered to a different resource."));
    relocate.targetDirectoryPath = QStringLiteral("Site C");
    EXPECT_EQ(call(relocate).error, QStringLiteral("Download destination must be absolute."));
    // Into a free folder: the row moves.
    relocate.targetDirectoryPath = QStringLiteral("/dl/Site C");
    ASSERT_TRUE(call(relocate).ok);
    // A move into a free folder is one more write, from 2 to 3.
    EXPECT_EQ(find(QStringLiteral("/dl/Site C")).value("revision").toInt(), 3);
}

TEST_F(DownloadStorage, HistoryRemovalIsRestoredOnlyByItsTokenAndAnUnchangedCopy)
{
    const QString dir = QStringLiteral("/dl/Site A");
    ASSERT_TRUE(store(dir, manifest("site-a", "c1")).ok);
    Request remove = request(RemoveHistory, dir);
    Request restore = request(RestoreHistory, dir);
    // A removal without a token is refused.
    EXPECT_EQ(call(remove).error, QStringLiteral("History removal requires an operation token."));
    remove.removalToken = QStringLiteral("t1");
    ASSERT_TRUE(call(remove).changed);
    EXPECT_FALSE(find(dir).value("historyVisible").toBool());
    // The token is stored on the record.
    EXPECT_EQ(find(dir).value("removalToken").toString(), QStringLiteral("t1"));
    restore.removalToken = QStringLiteral("t2");
    // A restore with a different token does nothing.
    EXPECT_FALSE(call(restore).changed);
    restore.removalToken = QStringLiteral("t1");
    ASSERT_TRUE(call(restore).changed);
    EXPECT_TRUE(find(dir).value("historyVisible").toBool());

    // `remove` still carries t1, so the history is hidden again.
    ASSERT_TRUE(call(remove).changed);
    ASSERT_TRUE(store(dir, manifest("site-a", "c2")).ok); // written in between
    // The store raised the revision, so the restore with the right token returns ok but changes
    // nothing.
    const Result late = call(restore);
    EXPECT_TRUE(late.ok);
    EXPECT_FALSE(late.changed);
    EXPECT_FALSE(find(dir).value("historyVisible").toBool());

    // Marking read with the completion of an older download leaves the entry unread.
    ASSERT_TRUE(store(QStringLiteral("/dl/Site B"), manifest("site-b", "c2")).ok);
    Request mark = request(MarkHistoryRead);
    mark.recordId = find(QStringLiteral("/dl/Site B")).value("recordId").toString();
    mark.completionId = QStringLiteral("c1");
    // The entry's completion is c2, so marking with c1 leaves it unread.
    EXPECT_FALSE(call(mark).changed);
    EXPECT_TRUE(find(QStringLiteral("/dl/Site B")).value("historyUnread").toBool());
    mark.completionId = QStringLiteral("c2");
    EXPECT_TRUE(call(mark).changed);
    EXPECT_FALSE(find(QStringLiteral("/dl/Site B")).value("historyUnread").toBool());
}

TEST_F(DownloadStorage, RetiringAStagingCopyDeletesIt)
{
    ASSERT_TRUE(store(QStringLiteral("/dl/.staging/job-2"), manifest("site-a")).ok);
    ASSERT_TRUE(store(QStringLiteral("/dl/Site A"), manifest("site-a")).ok);
    // The staging copy's row is deleted, not rewritten with the Retired state.
    Request retire = request(RetireCopy, QStringLiteral("/dl/.staging/job-2"));
    retire.metadata = manifest("site-a");
    retire.metadata.insert(QStringLiteral("state"), QStringLiteral("Retired"));
    ASSERT_TRUE(call(retire).ok);
    EXPECT_TRUE(find(QStringLiteral("/dl/.staging/job-2")).isEmpty());

    // The same request is reused for the kept folder, still carrying the Retired metadata.
    retire.directoryPath = QStringLiteral("/dl/Site A");
    // The row is at revision 1; a non-matching 7 writes nothing, and the call still returns ok.
    retire.expectedRevision = 7; // stale: nothing written
    EXPECT_TRUE(call(retire).ok);
    EXPECT_TRUE(find(QStringLiteral("/dl/Site A")).value("historyVisible").toBool());
    retire.expectedRevision = 1;
    ASSERT_TRUE(call(retire).ok);
    // With a matching revision the row is kept, its history hidden and its metadata replaced.
    const QJsonObject kept = find(QStringLiteral("/dl/Site A"));
    EXPECT_FALSE(kept.value("historyVisible").toBool());
    EXPECT_EQ(kept.value("metadata").toObject().value("state").toString(), QStringLiteral("Retired"));
}

TEST_F(DownloadStorage, TransactionsAndTheMigrationFlag)
{
    Request storeTx = request(StoreTransaction);
    storeTx.kind = QStringLiteral("download");
    // A kind without a transaction ID is refused.
    EXPECT_EQ(call(storeTx).error, QStringLiteral("Download transaction requires a kind and transaction ID."));
    storeTx.transactionId = QStringLiteral("task-1");
    // The stored metadata carries its own transactionId, which the list later replaces.
    storeTx.metadata = QJsonObject{{"transactionId", "stale"}, {"bytes", 10}};
    ASSERT_TRUE(call(storeTx).ok);
    storeTx.metadata = QJsonObject{{"transactionId", "stale"}, {"bytes", 20}};
    // A second store with the same kind and ID replaces the record instead of adding one.
    ASSERT_TRUE(call(storeTx).ok); // upsert

    Request list = request(ListTransactions);
    list.kind = QStringLiteral("download");
    Result listed = call(list);
    ASSERT_EQ(listed.records.size(), 1);
    // The listed record has bytes 20 from the second write, and its transactionId is the
    // request's, not the "stale" value from the metadata.
    EXPECT_EQ(listed.records.first(), (QJsonObject{{"transactionId", "task-1"}, {"bytes", 20}}));
    list.kind = QStringLiteral("deletion");
    // Listing filters by kind.
    EXPECT_TRUE(call(list).records.isEmpty());

    Request removeTx = request(RemoveTransaction);
    removeTx.kind = QStringLiteral("download");
    removeTx.transactionId = QStringLiteral("task-1");
    EXPECT_TRUE(call(removeTx).changed);
    const Result again = call(removeTx);
    EXPECT_TRUE(again.ok);
    // Removing again returns ok with changed false.
    EXPECT_FALSE(again.changed);

    Result flag = call(request(ReadLegacyMigrationPending));
    ASSERT_TRUE(flag.ok);
    // A fresh database reports no pending migration.
    EXPECT_FALSE(flag.legacyMigrationPending);
    {
        RawDb raw(path);
        // The raw connection sits in its own scope, so it closes before the port reads the flag.
        raw.exec({QStringLiteral("UPDATE download_settings SET value='1'")});
    }
    EXPECT_TRUE(call(request(ReadLegacyMigrationPending)).legacyMigrationPending);
    ASSERT_TRUE(call(request(ClearLegacyMigrationPending)).ok);
    EXPECT_FALSE(call(request(ReadLegacyMigrationPending)).legacyMigrationPending);
    {
        RawDb raw(path);
        raw.exec({QStringLiteral("DELETE FROM download_settings")});
    }
    // A missing settings row is an error, not false.
    EXPECT_EQ(call(request(ReadLegacyMigrationPending)).error, QStringLiteral("Download legacy migration flag is missing."));
    // An operation number the port does not support is refused with this error.
    EXPECT_EQ(call(request(99)).error, QStringLiteral("Unsupported download storage operation."));
}

TEST_F(DownloadStorage, DamagedStoredMetadataYieldsNoRecords)
{
    ASSERT_TRUE(store(QStringLiteral("/dl/a"), manifest("site-a")).ok);
    ASSERT_TRUE(store(QStringLiteral("/dl/b"), manifest("site-b")).ok);
    Request storeTx = request(StoreTransaction);
    storeTx.kind = QStringLiteral("deletion");
    storeTx.transactionId = QStringLiteral("d1");
    ASSERT_TRUE(call(storeTx).ok);
    {
        RawDb raw(path);
        // Copy b gets truncated JSON, and the transactions get an array where an object is stored.
        raw.exec({QStringLiteral("UPDATE download_copies SET metadata='[1,2' WHERE directory_key='/dl/b'"),
                  QStringLiteral("UPDATE download_transactions SET metadata='[]'")});
    }
    const Result copies = call(request(ListCopies));
    EXPECT_FALSE(copies.ok);
    // One damaged row fails the whole list: no records come back, not even a's.
    EXPECT_TRUE(copies.records.isEmpty());
    EXPECT_EQ(copies.error, QStringLiteral("Stored download metadata is damaged."));
    Request list = request(ListTransactions);
    list.kind = QStringLiteral("deletion");
    const Result transactions = call(list);
    EXPECT_FALSE(transactions.ok);
    EXPECT_TRUE(transactions.records.isEmpty());
    EXPECT_EQ(transactions.error, QStringLiteral("Stored download transaction is damaged."));
}

TEST(DownloadStoragePort, CallsRacingStopReturnAndLaterCallsAreRefused)
{
    // The service is created but not started.
    auto service = std::make_unique<ResourceIndexService>(freshDatabasePath(QStringLiteral("port-race")), nullptr);
    const Port early = service->getDownloadStoragePort();
    // A port obtained before start refuses calls.
    EXPECT_EQ(early.invoke(request(ListCopies)).error, QStringLiteral("ResourceIndex download storage is unavailable."));
    ASSERT_TRUE(service->start());
    const Port port = service->getDownloadStoragePort();

    // `calls` lets the main thread wait until the caller is running. `sawUnavailable` ends the
    // caller's loop at the first refusal.
    std::atomic<int> calls{0};
    std::atomic<bool> sawUnavailable{false};
    std::thread caller([&] {
        for (int i = 0; i < 100000 && !sawUnavailable; ++i) {
            // Each call stores a new folder, so every call writes to the database.
            Request r = request(StoreCopy, QStringLiteral("/dl/race-%1").arg(i));
            r.metadata = manifest("site-a");
            const Result result = port.invoke(r);
            ++calls;
            // The only failure accepted is the unavailable refusal; any other error fails the
            // test.
            if (!result.ok) {
                EXPECT_EQ(result.error, QStringLiteral("ResourceIndex download storage is unavailable."));
                sawUnavailable = true;
            }
        }
    });
    // Waits for 20 completed calls, so stop happens while the caller is still invoking.
    while (calls < 20)
        std::this_thread::yield();
    service->stop();
    caller.join();
    // The caller saw a refusal before using up its iterations.
    EXPECT_TRUE(sawUnavailable);
    EXPECT_EQ(port.invoke(request(ListCopies)).error, QStringLiteral("ResourceIndex download storage is unavailable."));
    service.reset();
    // A port copy that outlives the service still answers with the refusal.
    EXPECT_EQ(port.invoke(request(ListCopies)).error, QStringLiteral("ResourceIndex download storage is unavailable."));
}
