// Local copies of cloud results removed and restored, late sizes and thumbnails.
#include "IndexTestSupport.h"
#include "ResourceIndexRepository.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <memory>

using namespace indextest;
using Repo = ResourceIndexRepository;

namespace {

// Fixture for one local copy of cloud resource site-7, version v1, in scope scope-1. SetUp makes a
// fresh folder that is used as that copy's path.
class Maintenance : public RepositoryTest
{
protected:
    Maintenance() : RepositoryTest("maintenance") {}

    void SetUp() override
    {
        RepositoryTest::SetUp();
        copyDir = tarsilon::test::freshDir(QStringLiteral("maintenance-copies/site-7/v1"));
    }

    // Upserts the copy with checksum "sha-1" and size 300. It flags a failure and still returns
    // whatever result was filled.
    Repo::RecentUpsertResult openCopy(const QString& version = QStringLiteral("v1"))
    {
        Repo::RecentUpsertResult result;
        QString error;
        EXPECT_TRUE(repo->upsertVespiraLocalRecent(vespiraSummary(copyDir, version, QStringLiteral("sha-1"), 300), &result, &error))
            << error.toStdString();
        return result;
    }

    // Moves the materialization's last update to `time`.
    void setMaterializedAt(const QString& time)
    {
        // The UPDATE has no WHERE, so it moves every materialization row; the tests that call this
        // hold only one.
        RawDb raw(path);
        raw.exec({QStringLiteral("UPDATE cloud_materializations SET updated_at='%1'").arg(time)});
    }

    // Always names scope-1, site-7 and v1; only the local path, the removal time and the outputs
    // vary.
    bool remove(const QString& localPath, const QString& time, Repo::RecentResource* entry, QString* error = nullptr)
    {
        return repo->removeVespiraMaterialization(QStringLiteral("scope-1"), QStringLiteral("site-7"), QStringLiteral("v1"),
                                                  localPath, time, entry, error);
    }

    QString copyDir;
};

// Three times: kBefore and kAfter fall before and after kRemoval, so a copy updated at kAfter
// counts as created after the removal.
const QString kBefore = QStringLiteral("2024-03-01T10:00:00.000Z");
const QString kRemoval = QStringLiteral("2024-03-01T12:00:00.000Z");
const QString kAfter = QStringLiteral("2024-03-01T14:00:00.000Z");

} // namespace

// The cases run in order on one copy: the first three must leave its row, and only the last
// removes it.
TEST_F(Maintenance, RemovalIsAppliedOnlyToTheCopyItWasCreatedFor)
{
    openCopy();
    // An unparsable removal time fails with the incomplete-identity message. A copy updated after
    // the removal time, or another path, succeeds and changes nothing. The same path with a
    // trailing slash matches and is removed.
    const struct
    {
        const char* label;
        QString localPath;
        QString materializedAt;
        QString removalTime;
        bool ok;
        bool applied;
    } cases[] = {
        {"not a time", copyDir, kBefore, QStringLiteral("2024-13-45 noon"), false, false},
        {"copy re-created after the deletion", copyDir, kAfter, kRemoval, true, false},
        {"another local path", copyDir + QStringLiteral("-other"), kBefore, kRemoval, true, false},
        {"the copy it was created for", copyDir + QStringLiteral("/"), kBefore, kRemoval, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        setMaterializedAt(c.materializedAt);
        Repo::RecentResource entry;
        QString error;
        EXPECT_EQ(remove(c.localPath, c.removalTime, &entry, &error), c.ok) << error.toStdString();
        if (!c.ok)
            EXPECT_EQ(error, QStringLiteral("Vespira local materialization identity is incomplete."));
        // The entry is filled only when the removal was applied.
        EXPECT_EQ(!entry.resourceId.isEmpty(), c.applied);
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM cloud_materializations")), c.applied ? 0 : 1);
        if (c.applied) {
            EXPECT_EQ(entry.availability, QStringLiteral("NeedsDownload"));
            EXPECT_EQ(repo->queryRecentResources().size(), 1); // the card stays and offers a download
        }
    }
}

// With every recent entry deleted, the removal still drops the materialization and marks the
// resource NeedsDownload, and it returns an empty entry.
TEST_F(Maintenance, RemovalWithoutAnEntryStillMarksTheResource)
{
    const Repo::RecentUpsertResult copy = openCopy();
    {
        RawDb raw(path);
        raw.exec({QStringLiteral("DELETE FROM recent_entries")});
    }
    setMaterializedAt(kBefore);
    Repo::RecentResource entry;
    QString error;
    ASSERT_TRUE(remove(copyDir, kRemoval, &entry, &error)) << error.toStdString();
    EXPECT_EQ(entry, Repo::RecentResource());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM cloud_materializations")), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM resources WHERE availability='NeedsDownload'")), 1);
}

// Restore needs the path to exist: a missing subfolder and a name ending in a space both fail.
TEST_F(Maintenance, RestorePointsTheEntryAtTheCopyAgain)
{
    Repo::RecentResource entry;
    bool restored = true;
    QString error;
    EXPECT_FALSE(repo->restoreVespiraMaterialization(QStringLiteral("scope-1"), QStringLiteral("site-7"), QStringLiteral("v1"),
                                                     copyDir + QStringLiteral("/missing"), &entry, &restored, &error));
    EXPECT_EQ(error, QStringLiteral("Vespira materialization restore path does not exist."));
    error.clear();
    EXPECT_FALSE(repo->restoreVespiraMaterialization(QStringLiteral("scope-1"), QStringLiteral("site-7"), QStringLiteral("v1"),
                                                     copyDir + QStringLiteral(" "), &entry, &restored, &error))
        << "a name ending in a space is not its neighbour";
    EXPECT_EQ(error, QStringLiteral("Vespira materialization restore path does not exist."));
    // The folder exists but there is no materialization or active entry yet, so the call succeeds
    // and writes nothing.
    ASSERT_TRUE(repo->restoreVespiraMaterialization(QStringLiteral("scope-1"), QStringLiteral("site-7"), QStringLiteral("v1"),
                                                    copyDir, &entry, &restored, &error));
    EXPECT_FALSE(restored); // no active entry: nothing written
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM cloud_materializations")), 0);

    // Open, remove and then restore. The "/./" form must resolve to copyDir, as the locator checks
    // below show.
    const Repo::RecentUpsertResult copy = openCopy();
    setMaterializedAt(kBefore);
    ASSERT_TRUE(remove(copyDir, kRemoval, &entry));
    ASSERT_TRUE(repo->restoreVespiraMaterialization(QStringLiteral("scope-1"), QStringLiteral("site-7"), QStringLiteral("v1"),
                                                    copyDir + QStringLiteral("/./"), &entry, &restored,
                                                    &error))
        << error.toStdString();
    EXPECT_TRUE(restored);
    // The restored entry keeps the recent id and open time from the first open, not from the
    // restore.
    EXPECT_EQ(entry.recentId, copy.recentId);
    EXPECT_EQ(entry.lastOpenedAt, copy.recent.lastOpenedAt);
    EXPECT_EQ(entry.availability, QStringLiteral("Available"));
    EXPECT_EQ(entry.logicalLocator, copyDir);
    EXPECT_EQ(entry.normalizedLocatorKey, copyDir);
    RawDb raw(path);
    // The materialization row comes back with openCopy's size 300 and checksum sha-1.
    EXPECT_EQ(raw.scalar(QStringLiteral("SELECT local_path||'|'||size_bytes||'|'||checksum FROM cloud_materializations")).toString(),
              copyDir + QStringLiteral("|300|sha-1"));
}

// A late size applies only to the revision it was measured for: the fingerprint for a local
// resource, the version for a cloud copy.
TEST_F(Maintenance, LateSizesAndThumbnailsApplyOnlyToTheirRevision)
{
    Repo::RecentUpsertResult local;
    ASSERT_TRUE(repo->upsertLocalRecent(localSummary(QStringLiteral("/m/a.ply"), QStringLiteral("fp-1")), &local));
    const Repo::RecentUpsertResult cloud = openCopy();
    const struct
    {
        const char* label;
        QString resourceId;
        QString revision;
        qint64 size;
        bool changed;
    } sizes[] = {
        {"local, stale fingerprint", local.resourceId, QStringLiteral("fp-0"), 10, false},
        {"local, current fingerprint", local.resourceId, QStringLiteral("fp-1"), 10, true},
        {"local, same size again", local.resourceId, QStringLiteral("fp-1"), 10, false},
        {"cloud, another version", cloud.resourceId, QStringLiteral("v2"), 20, false},
        {"cloud, its version", cloud.resourceId, QStringLiteral("v1"), 20, true},
    };
    for (const auto& c : sizes) {
        // Starting with the opposite of the expected value forces the call to write the flag.
        bool changed = !c.changed;
        QString error;
        ASSERT_TRUE(repo->updateResourceSize(c.resourceId, c.revision, c.size, &changed, &error)) << c.label << error.toStdString();
        EXPECT_EQ(changed, c.changed) << c.label;
    }

    bool found = false, changed = false;
    QString previous;
    // A stale fingerprint finds nothing. Then "k1" is set with no previous key, " k1 " is trimmed
    // to the same key and changes nothing, and "k2" replaces it and reports "k1".
    ASSERT_TRUE(repo->commitResourceThumbnail(local.resourceId, QStringLiteral("fp-0"), QStringLiteral("k1"), &found, &changed, &previous));
    EXPECT_FALSE(found);
    ASSERT_TRUE(repo->commitResourceThumbnail(local.resourceId, QStringLiteral("fp-1"), QStringLiteral("k1"), &found, &changed, &previous));
    EXPECT_TRUE(found && changed && previous.isEmpty());
    ASSERT_TRUE(repo->commitResourceThumbnail(local.resourceId, QStringLiteral("fp-1"), QStringLiteral(" k1 "), &found, &changed, &previous));
    EXPECT_TRUE(found && !changed);
    ASSERT_TRUE(repo->commitResourceThumbnail(local.resourceId, QStringLiteral("fp-1"), QStringLiteral("k2"), &found, &changed, &previous));
    EXPECT_TRUE(changed);
    EXPECT_EQ(previous, QStringLiteral("k1"));

    // Invalidation clears the key only when it is the current one.
    ASSERT_TRUE(repo->invalidateResourceThumbnail(local.resourceId, QStringLiteral("k1"), &changed));
    EXPECT_FALSE(changed); // already replaced
    ASSERT_TRUE(repo->invalidateResourceThumbnail(local.resourceId, QStringLiteral("k2"), &changed));
    EXPECT_TRUE(changed);

    QString error;
    // A size of 0 is refused as invalid, and an empty revision makes a thumbnail commit
    // incomplete.
    EXPECT_FALSE(repo->updateResourceSize(local.resourceId, QStringLiteral("fp-1"), 0, &changed, &error));
    EXPECT_EQ(error, QStringLiteral("Resource size update value is invalid."));
    EXPECT_FALSE(repo->commitResourceThumbnail(local.resourceId, QString(), QStringLiteral("k"), &found, &changed, &previous, &error));
    EXPECT_EQ(error, QStringLiteral("Resource thumbnail commit identity is incomplete."));
}
