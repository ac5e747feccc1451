// Opening the index: schema 6 and the migrations, connections and threads, damaged files.
#include "IndexTestSupport.h"
#include "ResourceIndexRepository.h"
#include "ResourceIndexService.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <limits>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace indextest;

namespace {

// Kept in alphabetical order because tables() sorts by name and the tests compare the two lists
// with EXPECT_EQ, which is order-sensitive.
const QStringList kTables = {"cloud_materializations", "download_copies", "download_history", "download_settings",
                             "download_transactions", "recent_entries", "resources"};

QStringList tables(RawDb& raw)
{
    return raw.column(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name"));
}

// Names starting with sqlite_ are excluded, which drops the automatic indexes SQLite builds for
// PRIMARY KEY and UNIQUE constraints, so only explicitly created indexes are counted.
QStringList indexes(RawDb& raw)
{
    return raw.column(
        QStringLiteral("SELECT name FROM sqlite_master WHERE type='index' AND name NOT LIKE 'sqlite_%' ORDER BY name"));
}

QStringList columns(RawDb& raw, const QString& table)
{
    QStringList names;
    QSqlQuery q(raw.db());
    q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table));
    while (q.next())
        names << q.value(1).toString();
    return names;
}

} // namespace

// A brand-new path gets the full current layout: schema version 6, WAL journaling, all seven
// tables, six named indexes and a legacy flag of "0".
TEST(ResourceIndexSchema, NewFileGetsVersionSixWithEveryTableAndIndex)
{
    const QString path = freshDatabasePath(QStringLiteral("schema-new"));
    // The database's folder must not exist yet, so this test also proves ensureOpen creates the
    // missing directory.
    ASSERT_FALSE(QFileInfo::exists(QFileInfo(path).absolutePath()));
    {
        ResourceIndexRepository repo(path);
        QString error;
        ASSERT_TRUE(repo.ensureOpen(&error)) << error.toStdString();
    }
    RawDb raw(path);
    EXPECT_EQ(raw.scalar(QStringLiteral("PRAGMA user_version")).toInt(), 6);
    EXPECT_EQ(raw.scalar(QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
    EXPECT_EQ(tables(raw), kTables);
    EXPECT_EQ(indexes(raw),
              QStringList({"ix_cloud_materializations_state_updated_at", "ix_recent_entries_last_opened_at",
                           "ix_recent_entries_state_last_opened_at", "ix_resources_updated_at",
                           "ux_resources_cloud_identity", "ux_resources_local_locator"}));
    // A fresh file records that no legacy migration is pending, unlike the migrated files below,
    // which record "1".
    EXPECT_EQ(raw.scalar(QStringLiteral("SELECT value FROM download_settings WHERE key='legacy_migration_pending'")).toString(),
              QStringLiteral("0"));
}

// A version-2 file with one resource and one recent entry is upgraded in place to version 6, and
// that row must still be readable afterwards.
TEST(ResourceIndexSchema, VersionTwoGainsColumnsTablesAndPendingMigrationFlag)
{
    const QString path = freshDatabasePath(QStringLiteral("schema-v2"));
    {
        RawDb raw(path);
        raw.exec({QStringLiteral("CREATE TABLE resources (resource_id TEXT NOT NULL PRIMARY KEY, resource_kind TEXT NOT NULL, "
                                 "resource_origin TEXT NOT NULL, logical_locator TEXT NOT NULL, normalized_locator_key TEXT, "
                                 "display_name TEXT NOT NULL, file_format TEXT, size_bytes INTEGER, fingerprint TEXT, "
                                 "availability TEXT NOT NULL, thumbnail_key TEXT, updated_at TEXT NOT NULL)"),
                  QStringLiteral("CREATE TABLE recent_entries (recent_id TEXT NOT NULL PRIMARY KEY, resource_id TEXT NOT NULL "
                                 "UNIQUE, last_opened_at TEXT NOT NULL)"),
                  QStringLiteral("INSERT INTO resources VALUES('r1','Model','Local','/m/a.ply','/m/a.ply','a.ply','ply',10,"
                                 "'f','Available',NULL,'2024-01-01T00:00:00.000Z')"),
                  QStringLiteral("INSERT INTO recent_entries VALUES('c1','r1','2024-01-01T00:00:00.000Z')"),
                  QStringLiteral("PRAGMA user_version = 2")});
    }
    ResourceIndexRepository repo(path);
    QString error;
    ASSERT_TRUE(repo.ensureOpen(&error)) << error.toStdString();
    RawDb raw(path);
    EXPECT_EQ(raw.scalar(QStringLiteral("PRAGMA user_version")).toInt(), 6);
    EXPECT_EQ(tables(raw), kTables);
    // The original three columns keep their positions and the two new columns come after them, so
    // positional reads of the old columns still work.
    EXPECT_EQ(columns(raw, QStringLiteral("recent_entries")),
              QStringList({"recent_id", "resource_id", "last_opened_at", "state", "pending_removed_at"}));
    const QStringList resourceColumns = columns(raw, QStringLiteral("resources"));
    for (const char* added : {"cloud_account_scope_id", "cloud_resource_id", "cloud_version", "data_type_id"})
        EXPECT_TRUE(resourceColumns.contains(QLatin1String(added))) << added;
    EXPECT_TRUE(columns(raw, QStringLiteral("download_history")).contains(QStringLiteral("read_completion_id")));
    // A migrated file ends with five indexes, not six: ux_resources_cloud_identity is created only
    // for new files.
    EXPECT_EQ(indexes(raw).size(), 5);
    EXPECT_FALSE(indexes(raw).contains(QStringLiteral("ux_resources_cloud_identity")));
    // The existing recent row is given the state Active by the migration, which lets
    // queryRecentResources still return it below.
    EXPECT_EQ(raw.scalar(QStringLiteral("SELECT state FROM recent_entries WHERE recent_id='c1'")).toString(),
              QStringLiteral("Active"));
    EXPECT_EQ(raw.scalar(QStringLiteral("SELECT value FROM download_settings WHERE key='legacy_migration_pending'")).toString(),
              QStringLiteral("1"));
    EXPECT_EQ(repo.queryRecentResources(&error).size(), 1) << error.toStdString();
}

// A version-5 file gains only the download tables and no indexes, and its existing tables are left
// alone.
TEST(ResourceIndexSchema, VersionFiveGainsOnlyTheDownloadTables)
{
    const QString path = freshDatabasePath(QStringLiteral("schema-v5"));
    const QString historySql = QStringLiteral(
        "CREATE TABLE download_history (record_id TEXT NOT NULL PRIMARY KEY, copy_id TEXT NOT NULL UNIQUE, "
        "visible INTEGER NOT NULL DEFAULT 1, removal_token TEXT NOT NULL DEFAULT '', "
        "removal_copy_revision INTEGER NOT NULL DEFAULT 0, read_completion_id TEXT NOT NULL DEFAULT '')");
    {
        RawDb raw(path);
        raw.exec({QStringLiteral("CREATE TABLE resources (resource_id TEXT PRIMARY KEY)"),
                  QStringLiteral("CREATE TABLE recent_entries (recent_id TEXT PRIMARY KEY)"), historySql,
                  QStringLiteral("PRAGMA user_version = 5")});
    }
    ResourceIndexRepository repo(path);
    QString error;
    ASSERT_TRUE(repo.ensureOpen(&error)) << error.toStdString();
    RawDb raw(path);
    EXPECT_EQ(raw.scalar(QStringLiteral("PRAGMA user_version")).toInt(), 6);
    EXPECT_EQ(tables(raw), QStringList({"download_copies", "download_history", "download_settings", "download_transactions",
                                        "recent_entries", "resources"}));
    EXPECT_TRUE(indexes(raw).isEmpty());
    // Comparing the stored CREATE statement byte for byte proves download_history was kept as it
    // was, not dropped and recreated.
    EXPECT_EQ(raw.scalar(QStringLiteral("SELECT sql FROM sqlite_master WHERE name='download_history'")).toString(), historySql);
    EXPECT_EQ(raw.scalar(QStringLiteral("SELECT value FROM download_settings WHERE key='legacy_migration_pending'")).toString(),
              QStringLiteral("1"));
}

// A file claiming a schema newer than 6 is refused, and the refusal touches nothing.
TEST(ResourceIndexSchema, NewerVersionIsRefusedAndLeftByteForByte)
{
    const QString path = freshDatabasePath(QStringLiteral("schema-v7"));
    {
        RawDb raw(path);
        raw.exec({QStringLiteral("CREATE TABLE future (x TEXT)"), QStringLiteral("INSERT INTO future VALUES('keep')"),
                  QStringLiteral("PRAGMA user_version = 7")});
    }
    // This snapshot is compared later to prove the failed open neither wrote to the file nor moved
    // it aside as damaged.
    const QByteArray before = readAll(path);
    ASSERT_FALSE(before.isEmpty());

    WarningCatcher warnings;
    ResourceIndexRepository repo(path);
    QString error;
    EXPECT_FALSE(repo.ensureOpen(&error));
    EXPECT_EQ(error, QStringLiteral("ResourceIndex schema version 7 is newer than supported version 6."));
    EXPECT_FALSE(repo.isOpen());
    EXPECT_EQ(readAll(path), before);
    EXPECT_EQ(filesStartingWith(path, QStringLiteral("resource-index.db.damaged")), QStringList());
    // A version mismatch is reported through the error string only; it raises no warning.
    EXPECT_TRUE(warnings.messages().isEmpty());
}

// Covers the repository's lifecycle: calls before open, the connection name, calls from a second
// thread, close and reopen, and an empty path.
TEST(ResourceIndexSchema, ConnectionsThreadsAndClosedState)
{
    const QString path = freshDatabasePath(QStringLiteral("schema-threads"));
    ResourceIndexRepository repo(path);
    QString error;
    // Before ensureOpen, queries return an empty result and report "not initialized" instead of
    // opening the file themselves.
    EXPECT_TRUE(repo.queryRecentResources(&error).isEmpty());
    EXPECT_EQ(error, QStringLiteral("ResourceIndex database is not initialized."));

    ASSERT_TRUE(repo.ensureOpen(&error)) << error.toStdString();
    const QString first = repo.connectionName();
    // The connection name starts with the process id followed by a dash, so names from different
    // processes can never collide.
    EXPECT_TRUE(first.startsWith(QStringLiteral("ResourceIndexRepository-%1-").arg(QCoreApplication::applicationPid())));

    QString foreignOpen, foreignQuery;
    // The repository was opened on the test thread, so both calls from another thread must be
    // rejected with the same wrong-thread message.
    std::thread other([&] {
        (void)repo.ensureOpen(&foreignOpen);
        repo.queryRecentResources(&foreignQuery);
    });
    other.join();
    EXPECT_EQ(foreignOpen, QStringLiteral("ResourceIndex database was accessed from a different thread."));
    EXPECT_EQ(foreignQuery, foreignOpen);

    repo.close();
    // Calling close a second time on an already closed repository must be harmless; the asserts
    // that follow check that the first close also removed the named connection from QSqlDatabase's
    // registry.
    repo.close(); // safe when closed
    EXPECT_TRUE(repo.connectionName().isEmpty());
    EXPECT_FALSE(QSqlDatabase::contains(first));
    ASSERT_TRUE(repo.ensureOpen(&error)) << error.toStdString();
    // Reopening creates a fresh connection name instead of reusing the one just removed.
    EXPECT_NE(repo.connectionName(), first);
    EXPECT_TRUE(QSqlDatabase::contains(repo.connectionName()));

    // Braces are used so the empty QString is passed as the constructor argument rather than the
    // line being parsed as a function declaration.
    ResourceIndexRepository empty{QString()};
    EXPECT_FALSE(empty.ensureOpen(&error));
    EXPECT_EQ(error, QStringLiteral("ResourceIndex database path is empty."));
}

namespace {

// One way of damaging a file, paired with a label that SCOPED_TRACE reports when a check fails.
struct DamageCase
{
    const char* label;
    std::function<void(const QString& path)> damage;
};

// Builds a real index of 30 rows so the file is longer than three 4096-byte blocks, then fills the
// second block (bytes 4096 to 8191) with 0xAB. The first block is left intact, so the file still
// opens as SQLite and only its content is corrupt.
void writeRealIndexWithOverwrittenPage(const QString& path)
{
    {
        ResourceIndexRepository repo(path);
        // The repository is scoped so every write is closed into the file before its bytes are
        // read back.
        ASSERT_TRUE(repo.ensureOpen());
        for (int i = 0; i < 30; ++i) {
            ASSERT_TRUE(repo.upsertLocalRecent(localSummary(QStringLiteral("/models/m%1.ply").arg(i)), nullptr));
        }
    }
    QByteArray bytes = readAll(path);
    ASSERT_GT(bytes.size(), 3 * 4096);
    bytes.replace(4096, 4096, QByteArray(4096, '\xAB'));
    ASSERT_TRUE(writeAll(path, bytes));
}

} // namespace

// For each damage case, opening must succeed with an empty, writable index, while the damaged
// bytes are kept in exactly one aside file and reported in a single warning.
TEST(ResourceIndexSchema, DamagedFilesAreKeptAsideAndReplacedByAWorkingIndex)
{
    // (Companions of a damaged set are named by FileMove's own test: SQLite folds or drops them on
    // open, so what is left of them here depends on their content.)
    const DamageCase cases[] = {
        {"not a database", [](const QString& p) { writeAll(p, QByteArray(8192, 'z')); }},
        {"a page overwritten", writeRealIndexWithOverwrittenPage},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.label);
        const QString path = freshDatabasePath(QStringLiteral("damage"));
        c.damage(path);
        // This snapshot is taken after the damage and before the open; the aside copy must match
        // it exactly.
        const QByteArray damaged = readAll(path);

        WarningCatcher warnings;
        ResourceIndexRepository repo(path);
        QString error;
        ASSERT_TRUE(repo.ensureOpen(&error)) << error.toStdString();
        EXPECT_TRUE(repo.queryRecentResources(&error).isEmpty()) << error.toStdString();
        EXPECT_TRUE(repo.upsertLocalRecent(localSummary(QStringLiteral("/models/new.ply")), nullptr, &error))
            << error.toStdString();

        const QStringList aside = filesStartingWith(path, QStringLiteral("resource-index.db.damaged-"));
        ASSERT_EQ(aside.size(), 1) << aside.join(QLatin1Char(' ')).toStdString();
        const QString asidePath = QFileInfo(path).absolutePath() + QLatin1Char('/') + aside.first();
        EXPECT_EQ(readAll(asidePath), damaged);

        const QStringList messages = warnings.messages();
        ASSERT_EQ(messages.size(), 1);
        // The single warning must name both the original path and the aside path.
        EXPECT_TRUE(messages.first().contains(path)) << messages.first().toStdString();
        EXPECT_TRUE(messages.first().contains(asidePath)) << messages.first().toStdString();
    }
}

namespace {

// Makes SQLite's reads of one file fail with an errno from the n-th read on (`count` reads, or all when
// 0), through the unix VFS's replaceable system calls (the library the Qt driver loads is the one
// linked here).
class FailingReads
{
public:
    // Records the file's device and inode so reads can be matched by file identity rather than by
    // descriptor. The failing range is [failFrom, failFrom+count), or everything from failFrom on
    // when count is 0. For example, failFrom 3 with count 1 fails only read 3. The default VFS's
    // pread is replaced, or pread64 if pread is unknown.
    FailingReads(const QString& path, int failFrom, int error, int count = 0)
    {
        struct stat st {};
        EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        s_device = st.st_dev;
        s_inode = st.st_ino;
        s_reads = 0;
        s_failFrom = failFrom;
        // Because failUntil is exclusive, INT_MAX makes every later read fail.
        s_failUntil = count > 0 ? failFrom + count : std::numeric_limits<int>::max();
        s_errno = error;
        s_failed = 0;
        m_vfs = sqlite3_vfs_find(nullptr);
        for (const char* name : {"pread", "pread64"}) {
            sqlite3_syscall_ptr real = m_vfs->xGetSystemCall(m_vfs, name);
            if (!real)
                continue;
            s_real = real;
            m_name = name;
            // The state lives in statics because the replacement has to be a plain function
            // pointer with nowhere to store context, so only one FailingReads can be active at a
            // time.
            EXPECT_EQ(m_vfs->xSetSystemCall(m_vfs, name, reinterpret_cast<sqlite3_syscall_ptr>(&failingRead)), SQLITE_OK);
            break;
        }
        EXPECT_NE(m_name, nullptr) << "SQLite reads with neither pread nor pread64";
    }
    // Passing nullptr to xSetSystemCall restores SQLite's default for that call.
    ~FailingReads()
    {
        if (m_name)
            m_vfs->xSetSystemCall(m_vfs, m_name, nullptr);
    }
    static int failed() { return s_failed; }

private:
    // Checks each read with fstat; reads of any other file, such as the WAL or other databases, go
    // straight through to the real call and are not counted.
    static ssize_t failingRead(int fd, void* buffer, size_t size, off_t offset)
    {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && st.st_dev == s_device && st.st_ino == s_inode) {
            const int read = ++s_reads;
            if (read >= s_failFrom && read < s_failUntil) {
                ++s_failed;
                // errno is set before returning -1 so SQLite sees the injected error just as it
                // would a real failure.
                errno = s_errno;
                return -1;
            }
        }
        // The saved generic pointer is cast back to pread's own signature before it is called.
        return reinterpret_cast<ssize_t (*)(int, void*, size_t, off_t)>(s_real)(fd, buffer, size, offset);
    }

    sqlite3_vfs* m_vfs = nullptr;
    const char* m_name = nullptr;
    static inline sqlite3_syscall_ptr s_real = nullptr;
    static inline dev_t s_device = 0;
    static inline ino_t s_inode = 0;
    // Both counters are atomic because reads can come from threads other than the test's own, and
    // the test reads s_failed afterwards.
    static inline std::atomic<int> s_reads{0};
    static inline std::atomic<int> s_failed{0};
    static inline int s_failFrom = 0;
    static inline int s_failUntil = 0;
    static inline int s_errno = 0;
};

} // namespace

// A read failure during open must never be treated as damage. The file is left byte for byte as it
// was, and a later open finds all of its rows.
TEST(ResourceIndexSchema, ReadFailuresKeepTheIndexAsItIsForTheNextOpen)
{
    const QString path = freshDatabasePath(QStringLiteral("read-failures"));
    {
        ResourceIndexRepository repo(path);
        ASSERT_TRUE(repo.ensureOpen());
        for (int i = 0; i < 40; ++i)
            ASSERT_TRUE(repo.upsertLocalRecent(localSummary(QStringLiteral("/models/m%1.ply").arg(i)), nullptr));
    }
    const QByteArray before = readAll(path);
    // Requiring more than eight 4096-byte blocks gives the integrity check pages to read, beyond
    // the header and schema reads.
    ASSERT_GT(before.size(), 8 * 4096);

    // One read, or every read, fails from each point of the open on: whether the open, the version, the
    // journal mode or a page of the check meets the failure, the file is kept as it is.
    int unreadInCheck = 0;
    for (const int error : {EIO, ENOMEM}) {
        // Runs 0 to 23 fail a single read at positions 1 to 24, and runs 24 to 47 fail every read
        // from those positions on. For example, run 25 uses count 0 and failFrom 2.
        for (int run = 0; run < 48; ++run) {
            const int count = run < 24 ? 1 : 0;
            const int failFrom = run % 24 + 1;
            SCOPED_TRACE(testing::Message() << "errno " << error << ", " << (count ? "one read" : "every read")
                                            << " from read " << failFrom);
            WarningCatcher warnings;
            QString openError;
            bool opened = false;
            {
                FailingReads failing(path, failFrom, error, count);
                ResourceIndexRepository repo(path);
                opened = repo.ensureOpen(&openError);
            }
            // An open that succeeds read the file fewer times than failFrom, so nothing was
            // injected and there is nothing to check.
            if (opened)
                continue; // every read came before the failing one
            EXPECT_FALSE(openError.contains(QLatin1String("damaged"))) << openError.toStdString();
            // "unable to get the page" appears when the integrity check itself could not read a
            // page.
            if (openError.contains(QLatin1String("unable to get the page")))
                ++unreadInCheck;
            EXPECT_EQ(filesStartingWith(path, QStringLiteral("resource-index.db.damaged")), QStringList());
            EXPECT_EQ(readAll(path), before);
            EXPECT_TRUE(warnings.messages().isEmpty()) << warnings.messages().join('\n').toStdString();
        }
    }
    // Guards against the loop never reaching the integrity check, which would leave that path
    // untested.
    EXPECT_GT(unreadInCheck, 0) << "no read failed inside the integrity check";

    // A service that cannot open the index stays without one for its run: nothing is written.
    {
        // A service whose start fails at the eighth read ends in the Failed state, and its
        // download storage port refuses even a read-only ListCopies request.
        FailingReads failing(path, 8, EIO);
        ResourceIndexService service(path, nullptr);
        QString error;
        EXPECT_FALSE(service.start(nullptr, &error));
        EXPECT_GT(FailingReads::failed(), 0);
        EXPECT_EQ(service.state(), ResourceIndexService::State::Failed);
        TarsilonDownloadStorage::Request request;
        request.operation = TarsilonDownloadStorage::ListCopies;
        EXPECT_FALSE(service.getDownloadStoragePort().invoke(request).ok);
    }
    EXPECT_EQ(readAll(path), before);

    // With no injected failures, the same file opens normally and still holds all 40 entries.
    ResourceIndexRepository repo(path);
    QString error;
    ASSERT_TRUE(repo.ensureOpen(&error)) << error.toStdString();
    EXPECT_EQ(repo.queryRecentResources(&error).size(), 40) << error.toStdString();
}

// Two probe processes open the same garbage file at once. Both must succeed, but only one aside
// copy may be made, and a later open must not add another.
TEST(ResourceIndexSchema, TwoProcessesOnOneDamagedFileKeepOneSetAsideAndBothWork)
{
    const QString path = freshDatabasePath(QStringLiteral("damage-two"));
    ASSERT_TRUE(writeAll(path, QByteArray(16384, 'q')));
    QProcess a, b;
    // Both processes are started before either is awaited, so their opens can overlap.
    a.start(QStringLiteral(INDEX_PROBE_PATH), {QStringLiteral("open"), path});
    b.start(QStringLiteral(INDEX_PROBE_PATH), {QStringLiteral("open"), path});
    ASSERT_TRUE(a.waitForFinished(60000));
    ASSERT_TRUE(b.waitForFinished(60000));
    EXPECT_EQ(a.readAllStandardOutput().trimmed(), "ok");
    EXPECT_EQ(b.readAllStandardOutput().trimmed(), "ok");
    EXPECT_EQ(a.exitCode(), 0);
    EXPECT_EQ(b.exitCode(), 0);
    EXPECT_EQ(filesStartingWith(path, QStringLiteral("resource-index.db.damaged-")).size(), 1);

    ResourceIndexRepository repo(path);
    QString error;
    ASSERT_TRUE(repo.ensureOpen(&error)) << error.toStdString();
    EXPECT_EQ(filesStartingWith(path, QStringLiteral("resource-index.db.damaged-")).size(), 1);
}

// Locator keys keep case, backslashes and surrounding spaces. They resolve "." and ".." only where
// the path can actually be followed, and they drop a trailing slash.
TEST(ResourceIndexSchema, KeysKeepCaseBackslashesAndWhiteSpace)
{
    // Each case pairs an input path with the exact key it should produce.
    const struct
    {
        const char* in;
        const char* key;
    } cases[] = {
        // White space at a name's ends is part of it; only a blank path has no key.
        {"/data/Models /A.ply", "/data/Models /A.ply"},
        {"/data/ m/a.ply ", "/data/ m/a.ply "},
        {"   ", ""},
        {"/..//data/./models/a.ply", "/data/models/a.ply"},
        // A ".." the system cannot follow (there is no such folder) stays: the path names nothing.
        {"/tarsilon-missing/../a.ply", "/tarsilon-missing/../a.ply"},
        // "\" is a character of a name, never a separator.
        {"/data/d\\b.ply", "/data/d\\b.ply"},
        {"\\data\\models\\a.ply", "\\data\\models\\a.ply"},
        {"/data/models/", "/data/models"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResourceIndexRepository::normalizedLocatorKey(QString::fromLatin1(c.in)), QString::fromLatin1(c.key)) << c.in;
    EXPECT_NE(ResourceIndexRepository::normalizedLocatorKey(QStringLiteral("/m/A.ply")),
              ResourceIndexRepository::normalizedLocatorKey(QStringLiteral("/m/a.ply")));
    EXPECT_NE(ResourceIndexRepository::normalizedLocatorKey(QStringLiteral("/m/d\\b.ply")),
              ResourceIndexRepository::normalizedLocatorKey(QStringLiteral("/m/d/b.ply")));
    const QString id = ResourceIndexRepository::vespiraLocalResourceId(QStringLiteral("s"), QStringLiteral("r"), QStringLiteral("v"));
    EXPECT_TRUE(id.startsWith(QStringLiteral("vespira-local-")));
    // The id is the 14-character "vespira-local-" prefix followed by 32 more characters, and
    // changing only the third argument changes it.
    EXPECT_EQ(id.size(), 14 + 32);
    EXPECT_NE(id, ResourceIndexRepository::vespiraLocalResourceId(QStringLiteral("s"), QStringLiteral("r"), QStringLiteral("v2")));
}
