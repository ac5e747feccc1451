// The recent-models list: upserts, trimming, aliases, the two-step removal and its ownership.
#include "IndexTestSupport.h"
#include "ResourceIndexRepository.h"

#include <os/FileNames.h>

#include <QDir>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>

using namespace indextest;
using Repo = ResourceIndexRepository;

namespace {

// Fixture over the repository test base. open upserts a local model and flags errors; setThumbnail
// commits a key.
class RecentEntries : public RepositoryTest
{
protected:
    RecentEntries() : RepositoryTest("recents") {}

    Repo::RecentUpsertResult open(const Repo::LocalModelSummary& summary)
    {
        Repo::RecentUpsertResult result;
        QString error;
        EXPECT_TRUE(repo->upsertLocalRecent(summary, &result, &error)) << error.toStdString();
        return result;
    }

    void setThumbnail(const Repo::RecentUpsertResult& entry, const QString& key)
    {
        bool found = false, changed = false;
        QString previous;
        // Commits under the entry's current fingerprint, so the key applies to this revision;
        // found must come back true.
        ASSERT_TRUE(repo->commitResourceThumbnail(entry.resourceId, entry.recent.fingerprint, key, &found, &changed, &previous));
        ASSERT_TRUE(found);
    }

};

} // namespace

// Reopening a path keeps the resource id and its thumbnail but gives a new recent id. Still one
// resource row and one entry row remain, so the entry row is replaced, not added.
TEST_F(RecentEntries, ReopeningTheSameFileKeepsItsResourceAndThumbnail)
{
    const Repo::RecentUpsertResult first = open(localSummary(QStringLiteral("/models/a.ply")));
    setThumbnail(first, QStringLiteral("thumb-a"));
    const Repo::RecentUpsertResult second = open(localSummary(QStringLiteral("/models/a.ply")));

    EXPECT_EQ(second.resourceId, first.resourceId);
    EXPECT_NE(second.recentId, first.recentId);
    EXPECT_GE(second.recent.lastOpenedAt, first.recent.lastOpenedAt);
    EXPECT_TRUE(second.releasedThumbnailKeys.isEmpty());
    EXPECT_TRUE(second.displacedEntries.isEmpty());
    EXPECT_EQ(second.recent.thumbnailKey, QStringLiteral("thumb-a"));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM resources")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM recent_entries")), 1);

    // Paths compare case-sensitively here: another case is another resource.
    const Repo::RecentUpsertResult upper = open(localSummary(QStringLiteral("/models/A.ply")));
    EXPECT_NE(upper.resourceId, first.resourceId);
    EXPECT_EQ(repo->queryRecentResources().size(), 2);
}

TEST_F(RecentEntries, SizeAndThumbnailFollowTheFingerprint)
{
    // storedSize is the size the entry reports after that open, where -1 means unknown.
    // releasesThumbnail says whether that open released the key set by the step before.
    struct Step
    {
        const char* label;
        const char* fingerprint;
        qint64 size;
        qint64 storedSize;
        bool releasesThumbnail;
    };
    // A size of 0 means unknown (-1). The same fingerprint with 500 stores 500. A later 900 under
    // that fingerprint keeps 500. A new fingerprint drops the size, or takes the new one (700),
    // and releases the earlier thumbnail.
    const Step steps[] = {
        {"first open without a size", "size=1;mtime=1", 0, -1, false},
        {"same data with a size", "size=1;mtime=1", 500, 500, false},
        {"same data, a different size brought", "size=1;mtime=1", 900, 500, false},
        {"changed data without a size", "size=2;mtime=2", 0, -1, true},
        {"changed data with a size", "size=3;mtime=3", 700, 700, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.label);
        const Repo::RecentUpsertResult before = open(localSummary(QStringLiteral("/models/b.ply"), QString::fromLatin1(step.fingerprint), step.size));
        // Each step starts from a stored thumbnail, so a release is visible on the next open.
        setThumbnail(before, QStringLiteral("thumb-%1").arg(step.fingerprint));
        EXPECT_EQ(before.recent.sizeBytes, step.storedSize);
        EXPECT_EQ(before.recent.fingerprint, QString::fromLatin1(step.fingerprint));
        EXPECT_EQ(!before.releasedThumbnailKeys.isEmpty(), step.releasesThumbnail);
    }
    // A changed fingerprint releases the stored key and clears it.
    const Repo::RecentUpsertResult changed = open(localSummary(QStringLiteral("/models/b.ply"), QStringLiteral("size=9;mtime=9")));
    EXPECT_EQ(changed.releasedThumbnailKeys, QStringList({QStringLiteral("thumb-size=3;mtime=3")}));
    EXPECT_TRUE(changed.recent.thumbnailKey.isEmpty());
    EXPECT_EQ(changed.recent.sizeBytes, -1);

    // A measured size stays on a re-open with the same fingerprint.
    bool sizeChanged = false;
    // A size set through updateResourceSize for the current fingerprint is kept when a reopen
    // brings 55.
    ASSERT_TRUE(repo->updateResourceSize(changed.resourceId, QStringLiteral("size=9;mtime=9"), 1234, &sizeChanged));
    EXPECT_TRUE(sizeChanged);
    EXPECT_EQ(open(localSummary(QStringLiteral("/models/b.ply"), QStringLiteral("size=9;mtime=9"), 55)).recent.sizeBytes, 1234);
}

// One entry is marked pending first, then MaxRecentEntries more are opened. The list holds exactly
// that many, so the pending one neither counts nor is listed.
TEST_F(RecentEntries, TheHundredAndFirstOpenTrimsTheOldestWithTiesOnRecentId)
{
    // A pending entry neither counts nor is listed.
    const Repo::RecentUpsertResult pending = open(localSummary(QStringLiteral("/models/pending.ply")));
    bool marked = false;
    ASSERT_TRUE(repo->markRecentRemovalPending(pending.resourceId, pending.recentId, &marked));
    ASSERT_TRUE(marked);
    for (int i = 0; i < Repo::MaxRecentEntries; ++i)
        open(localSummary(QStringLiteral("/models/m%1.ply").arg(i)));
    QString smallestRecentId, itsResource;
    {
        RawDb raw(path);
        // Every active entry gets the same open time, so the oldest is a tie. The smallest
        // recent_id breaks it, and that entry's resource gets a thumbnail so its release can be
        // seen.
        raw.exec({QStringLiteral("UPDATE recent_entries SET last_opened_at='2020-01-01T00:00:00.000Z' WHERE state='Active'")});
        smallestRecentId = raw.scalar(QStringLiteral("SELECT MIN(recent_id) FROM recent_entries WHERE state='Active'")).toString();
        itsResource = raw.scalar(QStringLiteral("SELECT resource_id FROM recent_entries WHERE recent_id='%1'").arg(smallestRecentId)).toString();
        raw.exec({QStringLiteral("UPDATE resources SET thumbnail_key='thumb-oldest' WHERE resource_id='%1'").arg(itsResource)});
    }
    ASSERT_EQ(repo->queryRecentResources().size(), Repo::MaxRecentEntries);

    // One more open must displace exactly that entry, delete its resource and release its key,
    // while the pending entry stays.
    const Repo::RecentUpsertResult newest = open(localSummary(QStringLiteral("/models/newest.ply")));
    ASSERT_EQ(newest.displacedEntries.size(), 1);
    EXPECT_EQ(newest.displacedEntries.first(), Repo::DisplacedEntry(smallestRecentId, itsResource));
    EXPECT_EQ(newest.releasedThumbnailKeys, QStringList({QStringLiteral("thumb-oldest")}));
    const QList<Repo::RecentResource> list = repo->queryRecentResources();
    ASSERT_EQ(list.size(), Repo::MaxRecentEntries);
    EXPECT_EQ(list.first().recentId, newest.recentId);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM resources WHERE resource_id='%1'").arg(itsResource)), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM recent_entries WHERE state='PendingRemoval'")), 1);
}

TEST_F(RecentEntries, LegacyAliasesAndReplacementsDisplaceOtherEntries)
{
    const Repo::RecentUpsertResult old = open(localSummary(QStringLiteral("/old/place/c.ply")));
    const Repo::RecentUpsertResult moved = open(localSummary(QStringLiteral("/elsewhere/d.ply")));

    Repo::LocalModelSummary summary = localSummary(QStringLiteral("/new/place/c.ply"));
    // The legacy list holds the new path's own key (ignored), a blank (ignored) and the old path
    // (displaces "old"). The replacement fields also displace "moved", and it comes first in the
    // result.
    summary.legacyLocatorKeys = QStringList{summary.normalizedLocatorKey, QStringLiteral("  "), QStringLiteral("/old/place/c.ply")};
    summary.replacedResourceId = moved.resourceId;
    summary.replacedRecentId = moved.recentId;
    const Repo::RecentUpsertResult result = open(summary);
    EXPECT_EQ(result.displacedEntries,
              QList<Repo::DisplacedEntry>({{moved.recentId, moved.resourceId}, {old.recentId, old.resourceId}}));
    const QList<Repo::RecentResource> list = repo->queryRecentResources();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list.first().logicalLocator, QStringLiteral("/new/place/c.ply"));

    // Replacing an entry by an already listed local resource.
    const Repo::RecentUpsertResult other = open(localSummary(QStringLiteral("/x/e.ply")));
    QList<Repo::DisplacedEntry> displaced;
    QStringList released;
    bool changed = false;
    // Moving the listed key onto "other" displaces that entry. Naming the entry's own ids reports
    // no change and keeps one listed entry.
    ASSERT_TRUE(repo->replaceRecentWithExistingLocalResource(result.recent.normalizedLocatorKey, other.resourceId,
                                                             other.recentId, &displaced, &released, &changed));
    EXPECT_TRUE(changed);
    EXPECT_EQ(displaced, QList<Repo::DisplacedEntry>({{other.recentId, other.resourceId}}));
    ASSERT_TRUE(repo->replaceRecentWithExistingLocalResource(result.recent.normalizedLocatorKey, result.resourceId,
                                                             result.recentId, &displaced, &released, &changed));
    EXPECT_FALSE(changed); // the destination is the entry itself
    EXPECT_EQ(repo->queryRecentResources().size(), 1);
}

namespace {

using tarsilon::os::FileNames;

// Turns raw path bytes into a QString through FileNames, so toBytes gives back the same bytes, as
// the test below checks.
QString named(const QByteArray& bytes)
{
    return FileNames::fromBytes(bytes);
}

// What an index that kept every path as text made of `path`: it went to SQLite as UTF-16 text.
QString asTextRowKeptIt(RawDb& raw, const QString& path)
{
    // "SELECT :path" echoes the bound parameter, so the result is just the path after SQLite's
    // text conversion.
    QSqlQuery q(raw.db());
    q.prepare(QStringLiteral("SELECT :path"));
    q.bindValue(QStringLiteral(":path"), path);
    EXPECT_TRUE(q.exec() && q.next());
    return q.value(0).toString();
}

bool createFile(const QString& path)
{
    // Creates or truncates the file by its raw bytes with owner-only mode; both open and close
    // must succeed.
    const int fd = ::open(FileNames::toBytes(path).constData(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    return fd >= 0 && ::close(fd) == 0;
}

} // namespace

// A name that is not UTF-8 keeps its bytes through the index: each such path is a resource of its own,
// read back as it was given, whatever text the old conversion would have joined it into.
TEST_F(RecentEntries, NamesThatAreNotTextKeepTheirBytes)
{
    // These names are not valid UTF-8 or are built to collide with one another as text. Each must
    // stay its own resource and keep its bytes.
    const struct
    {
        const char* label;
        QByteArray bytes;
    } cases[] = {
        {"a file", "/m/lat\xe9.ply"},
        {"a byte before a character whose low bits are the dot's", "/m/lat\xe9\xd0\xaeply"},
        {"the UTF-8 name the old conversion made of the first", "/m/lat\xf1\x8a\x90\xaeply"},
        {"a folder", "/m/dir\xe9/tileset.json"},
        {"the folder as the old conversion made it", "/m/dir\xf1\x8a\x90\xaftileset.json"},
        {"a name ending in such a byte", "/m/scene\xe9"},
    };
    RawDb raw(path);
    QStringList paths;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QString name = named(c.bytes);
        paths << name;
        const Repo::RecentUpsertResult result = open(localSummary(name));
        EXPECT_EQ(FileNames::toBytes(result.recent.logicalLocator), c.bytes);
        EXPECT_EQ(result.recent.normalizedLocatorKey, name);
        EXPECT_EQ(result.recent.displayName, localSummary(name).displayName);
        // Reopened, the same entry.
        EXPECT_EQ(open(localSummary(name)).resourceId, result.resourceId);
    }
    // On the old index the first three shared one key, and so did the two folders.
    EXPECT_EQ(asTextRowKeptIt(raw, paths.at(0)), asTextRowKeptIt(raw, paths.at(1)));
    EXPECT_EQ(asTextRowKeptIt(raw, paths.at(0)), paths.at(2));
    EXPECT_EQ(asTextRowKeptIt(raw, paths.at(3)), paths.at(4));

    QStringList listed;
    for (const Repo::RecentResource& entry : repo->queryRecentResources())
        listed << entry.logicalLocator;
    std::sort(listed.begin(), listed.end());
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(listed, paths);
    // One resource per case: none were merged.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM resources")), int(std::size(cases)));
    // Stored as the name's bytes; a name that is text stays text.
    EXPECT_EQ(raw.scalar(QStringLiteral("SELECT COUNT(*) FROM resources WHERE typeof(logical_locator) = 'blob' "
                                        "AND typeof(normalized_locator_key) = 'blob'")).toInt(), 4);
    EXPECT_EQ(raw.scalar(QStringLiteral("SELECT logical_locator FROM resources WHERE typeof(logical_locator) = 'blob' "
                                        "ORDER BY logical_locator LIMIT 1")).toByteArray(), QByteArray("/m/dir\xe9/tileset.json"));

    // Replacing an entry by the listed resource of such a name finds it by its key.
    const Repo::RecentUpsertResult other = open(localSummary(QStringLiteral("/x/e.ply")));
    QList<Repo::DisplacedEntry> displaced;
    QStringList released;
    bool changed = false;
    // The byte-preserving key of the first case finds its listed resource.
    ASSERT_TRUE(repo->replaceRecentWithExistingLocalResource(named("/m/lat\xe9.ply"), other.resourceId, other.recentId,
                                                             &displaced, &released, &changed));
    EXPECT_TRUE(changed);
}

// A row the old index wrote for a name that is not text cannot say which file it meant, whether no file
// has its text or a file of that name sits beside the one opened; a row that names a file, or a name that
// simply is not there, can.
TEST_F(RecentEntries, AnOldRowThatLostANameIsKnownAsSuch)
{
    // Builds a folder holding a file and a subfolder whose names are not text, plus a plain folder
    // with a name that is text.
    RawDb raw(path);
    const QString dir = QFileInfo(path).absolutePath() + QStringLiteral("/names");
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString file = dir + named("/lat\xe9.ply");
    const QString folder = dir + named("/dir\xe9");
    // Names that are not text are removed by their bytes: a QDir walk without the codec cannot name them.
    const auto removeByBytes = qScopeGuard([&] {
        ::unlink(FileNames::toBytes(folder + QStringLiteral("/tileset.json")).constData());
        ::rmdir(FileNames::toBytes(folder).constData());
        ::unlink(FileNames::toBytes(file).constData());
    });
    ASSERT_TRUE(createFile(file));
    ASSERT_TRUE(QDir().mkpath(dir + QStringLiteral("/plain")));
    ASSERT_EQ(::mkdir(FileNames::toBytes(folder).constData(), 0700), 0);
    ASSERT_TRUE(createFile(folder + QStringLiteral("/tileset.json")));
    ASSERT_TRUE(createFile(dir + QStringLiteral("/plain/\U0001F600.ply")));

    const QString lostFile = asTextRowKeptIt(raw, file);
    const QString lostFolder = asTextRowKeptIt(raw, folder + QStringLiteral("/tileset.json"));
    // Confirms the text round trip really changed the name, so lostFile is a different path.
    ASSERT_NE(lostFile, file);
    const struct
    {
        const char* label;
        QString path;
        bool lost;
    } cases[] = {
        {"a file's name joined with its dot", lostFile, true},
        {"a folder's name joined with the slash", lostFolder, true},
        {"a name read as UTF-8 with U+FFFD", dir + QStringLiteral("/lat\uFFFD.ply"), true},
        {"the name itself", file, false},
        {"a file inside the folder itself", folder + QStringLiteral("/tileset.json"), false},
        {"another name of that shape", dir + QStringLiteral("/other\U0004A42Eply"), false},
        {"a name beyond a missing folder", dir + QStringLiteral("/gone/lat\U0004A42Eply"), false},
        {"a name that is text", dir + QStringLiteral("/plain/\U0001F600.ply"), false},
        {"a relative path", QStringLiteral("lat\U0004A42Eply"), false},
    };
    // lostAsText returns true only for the three paths that stand for the byte-named entries in
    // dir, and it then reports dir. Another name of the same shape in that folder, a missing
    // folder, text names and relative paths give false and an empty folder.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        QString in;
        EXPECT_EQ(Repo::lostAsText(c.path, &in), c.lost);
        EXPECT_EQ(in, c.lost ? dir : QString());
    }
    // Beside a file whose name is the text the old row holds, the row still cannot say which one it meant.
    ASSERT_TRUE(createFile(lostFile));
    EXPECT_TRUE(Repo::lostAsText(lostFile));
}

// A locator of a shape the old index made of names that are not text (U+FFFD, a character past U+FFFF)
// came from that index only when it is stored as text: written now it names its file, and writing an old
// row again does so too, for the same resource under the same key. Other text is never taken for one.
TEST_F(RecentEntries, OnlyAnOldTextLocatorMayHaveLostAName)
{
    RawDb raw(path);
    // Finds the listed entry for a resource, or a default entry when it is not listed.
    const auto listed = [&](const QString& resourceId) {
        for (const Repo::RecentResource& entry : repo->queryRecentResources())
            if (entry.resourceId == resourceId)
                return entry;
        return Repo::RecentResource();
    };
    const struct
    {
        const char* label;
        QString path;
        bool shaped;
    } cases[] = {
        {"U+FFFD", QStringLiteral("/m/b\uFFFD.ply"), true},
        {"a byte joined with the dot", QStringLiteral("/m/lat\U0004A42Eply"), true},
        {"a character past U+FFFF", QStringLiteral("/m/\U0001F600.ply"), true},
        {"plain text", QStringLiteral("/m/plain.ply"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const Repo::RecentUpsertResult written = open(localSummary(c.path));
        EXPECT_EQ(written.recent.logicalLocator, c.path);
        EXPECT_FALSE(written.recent.locatorMayBeLost);
        EXPECT_FALSE(listed(written.resourceId).locatorMayBeLost);
        // As the old index left it.
        raw.exec({"UPDATE resources SET logical_locator = CAST(logical_locator AS TEXT) WHERE resource_id = '"
                  + written.resourceId + "'"});
        const Repo::RecentResource old = listed(written.resourceId);
        EXPECT_EQ(old.logicalLocator, c.path);
        EXPECT_EQ(old.locatorMayBeLost, c.shaped);
        // Writing the row again keeps the resource and clears the flag.
        const Repo::RecentUpsertResult again = open(localSummary(c.path));
        EXPECT_EQ(again.resourceId, written.resourceId);
        EXPECT_FALSE(listed(written.resourceId).locatorMayBeLost);
    }
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM resources")), int(std::size(cases)));
}

// An earlier version read "\" as a separator: the row of a file "d\b.ply" had the key of "b.ply" in folder
// "d". At the next open such a row gets the key of its own path, once: it is found for that path, and its
// neighbour gets a row of its own. Other rows, and a row whose own key another row holds already, stay.
TEST_F(RecentEntries, RowsKeyedAsIfBackslashWereASeparatorGetTheirOwnKeys)
{
    // The backslash-as-separator key: every "\" becomes "/", then the path is cleaned, so
    // "/m/d\b.ply" becomes "/m/d/b.ply".
    const auto earlierKey = [](const QString& path) { return QDir::cleanPath(QString(path).replace('\\', '/')); };
    const Repo::RecentUpsertResult file = open(localSummary(QStringLiteral("/m/d\\b.ply")));
    const Repo::RecentUpsertResult bytes = open(localSummary(named("/m/x\\lat\xe9.ply")));
    const Repo::RecentUpsertResult plain = open(localSummary(QStringLiteral("/m/plain/c.ply")));
    const Repo::RecentUpsertResult own = open(localSummary(QStringLiteral("/m/e\\f.ply")));
    const Repo::RecentUpsertResult twin = open(localSummary(QStringLiteral("/m/e/f.ply")));
    Repo::RecentUpsertResult cloud;
    ASSERT_TRUE(repo->upsertVespiraLocalRecent(vespiraSummary(QStringLiteral("/dl/a\\b/site-7/v1"), QStringLiteral("v1")), &cloud));
    TarsilonDownloadStorage::Request store;
    store.operation = TarsilonDownloadStorage::StoreCopy;
    store.directoryPath = QStringLiteral("/dl/a\\b/TarsilonDownload/x");
    store.metadata = QJsonObject{{"serviceRegion", "eu"}, {"accountScopeId", "scope-1"}, {"cloudResourceId", "site-7"},
                                 {"cloudVersion", "v1"}, {"fid", "file-1"}};
    ASSERT_TRUE(repo->runDownloadStorageOperation(store).ok);

    // The rows as the earlier version keyed them; "twin" as if that version had opened "/m/e\f.ply" too.
    RawDb raw(path);
    const auto setKey = [&](const QString& table, const QString& column, const QString& id, const QString& key) {
        QSqlQuery q(raw.db());
        ASSERT_TRUE(q.prepare(QStringLiteral("UPDATE %1 SET %2 = :key WHERE %3 = :id")
                                  .arg(table, column, table == "resources" ? "resource_id" : "copy_id")));
        // Binds a blob when the name's bytes differ from its UTF-8, matching the storage asserted
        // earlier, and text otherwise.
        q.bindValue(":key", FileNames::toBytes(key) == key.toUtf8() ? QVariant(key) : QVariant(FileNames::toBytes(key)));
        q.bindValue(":id", id);
        ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
    };
    for (const Repo::RecentUpsertResult* r : std::initializer_list<const Repo::RecentUpsertResult*>{&file, &bytes, &cloud})
        setKey("resources", "normalized_locator_key", r->resourceId, earlierKey(r->recent.logicalLocator));
    // twin's locator becomes own's path, so the key twin would get is one that own already holds.
    raw.exec({"UPDATE resources SET logical_locator = '/m/e\\f.ply' WHERE resource_id = '" + twin.resourceId + "'"});
    const QString copyId = raw.scalar("SELECT copy_id FROM download_copies").toString();
    setKey("download_copies", "directory_key", copyId, earlierKey(store.directoryPath));
    const int resources = count("SELECT COUNT(*) FROM resources");

    // Recreating the repository runs the rekeying when ensureOpen is called.
    repo.reset();
    repo = std::make_unique<Repo>(path);
    ASSERT_TRUE(repo->ensureOpen());
    // Reads the stored key and turns a blob back into a name through FileNames.
    const auto keyOf = [&](const QString& id) {
        QSqlQuery q(raw.db());
        q.prepare("SELECT normalized_locator_key FROM resources WHERE resource_id = :id");
        q.bindValue(":id", id);
        return q.exec() && q.next() ? (q.value(0).userType() == QMetaType::QByteArray ? named(q.value(0).toByteArray())
                                                                                      : q.value(0).toString())
                                    : QString();
    };
    // Rewritten rows get their own path as key. plain and own are unchanged, and twin keeps
    // "/m/e/f.ply" because "/m/e\f.ply" is taken.
    const struct
    {
        const char* label;
        const Repo::RecentUpsertResult& row;
        QString key;
    } cases[] = {
        {"a file whose name holds \\", file, QStringLiteral("/m/d\\b.ply")},
        {"a name that is not text", bytes, named("/m/x\\lat\xe9.ply")},
        {"a path without \\", plain, QStringLiteral("/m/plain/c.ply")},
        {"a row keyed as its own path", own, QStringLiteral("/m/e\\f.ply")},
        {"a row whose own key another holds", twin, QStringLiteral("/m/e/f.ply")},
        {"a local copy of a cloud resource", cloud, QStringLiteral("/dl/a\\b/site-7/v1")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(keyOf(c.row.resourceId), c.key);
    }
    EXPECT_EQ(raw.scalar("SELECT typeof(normalized_locator_key) FROM resources WHERE resource_id = '" + bytes.resourceId + "'").toString(),
              "blob");
    // Rekeying neither adds nor removes resource rows.
    EXPECT_EQ(count("SELECT COUNT(*) FROM resources"), resources);

    // Found for its own path; the neighbour is another resource.
    EXPECT_EQ(open(localSummary(QStringLiteral("/m/d\\b.ply"))).resourceId, file.resourceId);
    EXPECT_EQ(open(localSummary(named("/m/x\\lat\xe9.ply"))).resourceId, bytes.resourceId);
    EXPECT_NE(open(localSummary(QStringLiteral("/m/d/b.ply"))).resourceId, file.resourceId);
    // Six entries from before plus the new "/m/d/b.ply" resource make 7.
    EXPECT_EQ(repo->queryRecentResources().size(), 7);
    TarsilonDownloadStorage::Request find;
    find.operation = TarsilonDownloadStorage::FindCopy;
    find.directoryPath = store.directoryPath;
    const TarsilonDownloadStorage::Result found = repo->runDownloadStorageOperation(find);
    // The download copy is found by its own directory path; the slash form finds nothing.
    ASSERT_EQ(found.records.size(), 1);
    EXPECT_EQ(found.records.first().value("copyId").toString(), copyId);
    find.directoryPath = QStringLiteral("/dl/a/b/TarsilonDownload/x");
    EXPECT_TRUE(repo->runDownloadStorageOperation(find).records.isEmpty());
}

TEST_F(RecentEntries, InputsAreRefusedWithTheirOwnTexts)
{
    Repo::LocalModelSummary noKey = localSummary(QStringLiteral("/m/a.ply"));
    noKey.normalizedLocatorKey = QStringLiteral(" ");
    Repo::LocalModelSummary halfReplacement = localSummary(QStringLiteral("/m/a.ply"));
    halfReplacement.replacedResourceId = QStringLiteral("r");
    Repo::VespiraLocalModelSummary noVersion = vespiraSummary(QStringLiteral("/d/v"), QStringLiteral(" "));

    QString error;
    const struct
    {
        const char* label;
        std::function<bool()> call;
        const char* text;
    } cases[] = {
        {"local without locator", [&] { return repo->upsertLocalRecent(localSummary(QString()), nullptr, &error); },
         "Local model logical locator is empty."},
        {"local without key", [&] { return repo->upsertLocalRecent(noKey, nullptr, &error); },
         "Local model normalized locator key is empty."},
        {"half a replacement", [&] { return repo->upsertLocalRecent(halfReplacement, nullptr, &error); },
         "Local recent replacement identity is incomplete."},
        {"cloud without version", [&] { return repo->upsertVespiraLocalRecent(noVersion, nullptr, &error); },
         "Vespira local model cloud identity is incomplete."},
        {"mark without recent id", [&] { bool c; return repo->markRecentRemovalPending(QStringLiteral("r"), QString(), &c, &error); },
         "Recent id is empty."},
        {"query without identity", [&] { bool f; return repo->queryRecentResource(QStringLiteral("r"), QStringLiteral(" "), nullptr, &f, &error); },
         "Recent model identity is incomplete."},
        {"replacement without key",
         [&] { bool c; return repo->replaceRecentWithExistingLocalResource(QString(), QStringLiteral("r"), QStringLiteral("c"), nullptr, nullptr, &c, &error); },
         "Existing local recent replacement identity is incomplete."},
        {"data version without output", [&] { return repo->readDataVersion(nullptr, &error); },
         "ResourceIndex data version output is null."},
    };
    // error is cleared before each call so a stale message cannot pass. Each call must fail with
    // its own text.
    for (const auto& c : cases) {
        error.clear();
        EXPECT_FALSE(c.call()) << c.label;
        EXPECT_EQ(error, QString::fromLatin1(c.text)) << c.label;
    }
}

TEST_F(RecentEntries, PendingRemovalIsRestoredOrFinalized)
{
    const Repo::RecentUpsertResult a = open(localSummary(QStringLiteral("/m/a.ply")));
    setThumbnail(a, QStringLiteral("thumb-a"));
    bool marked = false;
    ASSERT_TRUE(repo->markRecentRemovalPending(a.resourceId, a.recentId, &marked));
    EXPECT_TRUE(marked);
    // Marking an entry that is already pending succeeds but reports false.
    ASSERT_TRUE(repo->markRecentRemovalPending(a.resourceId, a.recentId, &marked));
    EXPECT_FALSE(marked); // not active any more
    EXPECT_TRUE(repo->queryRecentResources().isEmpty());

    // Restoring with an invalid time writes now; with a valid one, that time.
    const QDateTime beforeRestore = QDateTime::currentDateTimeUtc().addMSecs(-1);
    Repo::RecentRestoreResult restored;
    ASSERT_TRUE(repo->restorePendingRecentRemoval(a.resourceId, a.recentId, QDateTime(), &restored));
    EXPECT_TRUE(restored.restored);
    EXPECT_GE(restored.recent.lastOpenedAt, beforeRestore);
    ASSERT_TRUE(repo->markRecentRemovalPending(a.resourceId, a.recentId, &marked));
    const QDateTime earlier = QDateTime::fromString(QStringLiteral("2023-05-06T07:08:09.123Z"), Qt::ISODateWithMs);
    // A valid restore time is written exactly, down to the millisecond.
    ASSERT_TRUE(repo->restorePendingRecentRemoval(a.resourceId, a.recentId, earlier, &restored));
    EXPECT_EQ(restored.recent.lastOpenedAt, earlier);

    // Finalizing by resource id alone removes the entry, the resource and releases its thumbnail.
    ASSERT_TRUE(repo->markRecentRemovalPending(a.resourceId, a.recentId, &marked));
    Repo::RecentRemovalFinalization done;
    // An empty recent id finalizes by resource id alone. The second call finds nothing left to
    // remove.
    ASSERT_TRUE(repo->finalizeRecentRemoval(a.resourceId, QString(), &done));
    EXPECT_TRUE(done.recentRemoved);
    EXPECT_TRUE(done.resourceRemoved);
    EXPECT_EQ(done.releasedThumbnailKeys, QStringList({QStringLiteral("thumb-a")}));
    ASSERT_TRUE(repo->finalizeRecentRemoval(a.resourceId, QString(), &done));
    EXPECT_FALSE(done.recentRemoved);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM resources")), 0);
}

TEST_F(RecentEntries, AnotherProcessOwnsItsPendingRemovalUntilItEnds)
{
    const Repo::RecentUpsertResult a = open(localSummary(QStringLiteral("/m/shared.ply")));
    QProcess holder;
    // A helper process takes ownership of the entry's pending removal. It prints "held" once it
    // holds it, and a 30 s wait covers its start.
    holder.start(QStringLiteral(INDEX_PROBE_PATH), {QStringLiteral("hold-removal"), path, a.resourceId, a.recentId});
    ASSERT_TRUE(holder.waitForReadyRead(30000));
    ASSERT_EQ(holder.readLine().trimmed(), "held");

    QStringList released;
    ASSERT_TRUE(repo->finalizePendingRecentRemovals(&released));
    // While the helper owns it, finalizing all pending removals leaves this one. Single finalize
    // and restore do nothing, and acquiring ownership returns null with heldElsewhere set.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM recent_entries WHERE state='PendingRemoval'")), 1);
    Repo::RecentRemovalFinalization done;
    ASSERT_TRUE(repo->finalizeRecentRemoval(a.resourceId, a.recentId, &done));
    EXPECT_FALSE(done.recentRemoved);
    Repo::RecentRestoreResult restored;
    ASSERT_TRUE(repo->restorePendingRecentRemoval(a.resourceId, a.recentId, QDateTime(), &restored));
    EXPECT_FALSE(restored.restored);
    bool heldElsewhere = false;
    EXPECT_EQ(repo->acquireRecentRemovalOwnership(a.recentId, &heldElsewhere), nullptr);
    EXPECT_TRUE(heldElsewhere);

    // After "exit" the helper ends, and the next sweep removes both the entry and its resource.
    holder.write("exit\n");
    ASSERT_TRUE(holder.waitForFinished(60000));
    ASSERT_TRUE(repo->finalizePendingRecentRemovals(&released));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM recent_entries")), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM resources")), 0);
}

TEST_F(RecentEntries, TwoVersionsOfOneCloudResourceAreTwoEntries)
{
    Repo::RecentUpsertResult v1, v2;
    QString error;
    ASSERT_TRUE(repo->upsertVespiraLocalRecent(vespiraSummary(QStringLiteral("/dl/site-7/v1"), QStringLiteral("v1")), &v1, &error))
        << error.toStdString();
    ASSERT_TRUE(repo->upsertVespiraLocalRecent(vespiraSummary(QStringLiteral("/dl/site-7/v2"), QStringLiteral("v2")), &v2, &error))
        << error.toStdString();
    // Each version is its own resource, with an id derived from scope, cloud id and version. There
    // is one materialization row per version.
    EXPECT_NE(v1.resourceId, v2.resourceId);
    EXPECT_EQ(v1.resourceId, Repo::vespiraLocalResourceId(QStringLiteral("scope-1"), QStringLiteral("site-7"), QStringLiteral("v1")));
    EXPECT_EQ(v2.recent.resourceOrigin, QStringLiteral("VespiraLocal"));
    EXPECT_EQ(v2.recent.availability, QStringLiteral("Available"));
    EXPECT_EQ(repo->queryRecentResources().size(), 2);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM cloud_materializations")), 2);
}
