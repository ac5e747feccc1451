/*
 * Implements the shared test helpers for the resource index tests. There are file helpers that
 * build fresh database paths and read and write raw files, and RawDb, which is a second SQLite
 * connection used to build fixtures and inspect tables behind the code under test. There are
 * factories for the repository's model summaries, and RepositoryTest, which opens a repository on
 * a fresh file before each test. WarningCatcher swaps in a global Qt message handler that records
 * warning texts under a mutex and passes every message on to the handler that was installed before
 * it.
 */
#include "IndexTestSupport.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSqlError>
#include <QSqlQuery>
#include <gtest/gtest.h>

namespace indextest {

// Deletes the whole `<temp root>/<name>` tree so that no database, journal or lock file from an
// earlier run is left behind. It returns only the path; creating the folders is left to whoever
// opens the file, as RawDb's constructor does with mkpath.
QString freshDatabasePath(const QString& name)
{
    const QString root = tarsilon::test::tempRoot() + QLatin1Char('/') + name;
    QDir(root).removeRecursively();
    return root + QStringLiteral("/Index/resource-index.db");
}

// A file that cannot be opened gives an empty array, the same result as an empty file, so callers
// cannot tell the two apart.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Creates the parent folders first, then truncates the file. It returns true only if the open
// succeeds and every byte is written in that one write call.
bool writeAll(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// `prefix` becomes a name filter with `*` appended, so any wildcard characters in it also act as
// wildcards. QDir::Hidden includes dot-files, and the results are sorted by name.
QStringList filesStartingWith(const QString& databasePath, const QString& prefix)
{
    return QDir(QFileInfo(databasePath).absolutePath())
        .entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden, QDir::Name);
}

namespace {
// Each RawDb gets a distinct connection name, "raw-1", "raw-2" and so on. QSqlDatabase keys
// connections by name, so two RawDb objects open at once must never share one.
int g_rawCounter = 0;
}

RawDb::RawDb(const QString& path)
    : m_name(QStringLiteral("raw-%1").arg(++g_rawCounter))
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
    m_db.setDatabaseName(path);
    EXPECT_TRUE(m_db.open()) << m_db.lastError().text().toStdString();
    // Makes this connection wait up to 5000 ms for a lock held by another connection instead of
    // failing at once when the file is busy.
    QSqlQuery(m_db).exec(QStringLiteral("PRAGMA busy_timeout = 5000"));
}

RawDb::~RawDb()
{
    m_db.close();
    // The handle is reset before removeDatabase because Qt warns when a connection is removed
    // while a QSqlDatabase still refers to it.
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_name);
}

void RawDb::exec(const QStringList& statements)
{
    for (const QString& sql : statements) {
        QSqlQuery q(m_db);
        // Each statement gets its own query. A failing statement records a test failure but does
        // not stop the rest of the list from running.
        EXPECT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
    }
}

QVariant RawDb::scalar(const QString& sql)
{
    QSqlQuery q(m_db);
    // An error and an empty result are both reported as failures. The invalid QVariant that comes
    // back turns into 0 or an empty string for the caller.
    if (!q.exec(sql) || !q.next()) {
        ADD_FAILURE() << sql.toStdString() << ": " << q.lastError().text().toStdString();
        return QVariant();
    }
    return q.value(0);
}

QStringList RawDb::column(const QString& sql)
{
    QStringList values;
    QSqlQuery q(m_db);
    // A failed query records a failure and returns an empty list.
    EXPECT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
    while (q.next())
        values << q.value(0).toString();
    return values;
}

ResourceIndexRepository::LocalModelSummary localSummary(const QString& path, const QString& fingerprint, qint64 sizeBytes)
{
    ResourceIndexRepository::LocalModelSummary s;
    s.logicalLocator = path;
    // The key comes from the repository's own normalization, so it matches the key the repository
    // computes when it looks the model up.
    s.normalizedLocatorKey = ResourceIndexRepository::normalizedLocatorKey(path);
    s.displayName = QFileInfo(path).fileName();
    s.dataTypeId = QStringLiteral("splat");
    s.fileFormat = QStringLiteral("ply");
    s.sizeBytes = sizeBytes;
    s.fingerprint = fingerprint;
    return s;
}

ResourceIndexRepository::VespiraLocalModelSummary vespiraSummary(const QString& path, const QString& version,
                                                                 const QString& fingerprint, qint64 sizeBytes)
{
    ResourceIndexRepository::VespiraLocalModelSummary s;
    s.logicalLocator = path;
    s.normalizedLocatorKey = ResourceIndexRepository::normalizedLocatorKey(path);
    s.cloudAccountScopeId = QStringLiteral("scope-1");
    s.cloudResourceId = QStringLiteral("site-7");
    s.cloudVersion = version;
    s.displayName = QStringLiteral("Site 7");
    s.dataTypeId = QStringLiteral("splat");
    s.fileFormat = QStringLiteral("ksx");
    s.sizeBytes = sizeBytes;
    s.fingerprint = fingerprint;
    return s;
}

// `m_name` comes from the derived fixture's constructor, so each test class works on its own
// database folder.
void RepositoryTest::SetUp()
{
    path = freshDatabasePath(m_name);
    repo = std::make_unique<ResourceIndexRepository>(path);
    QString error;
    ASSERT_TRUE(repo->ensureOpen(&error)) << error.toStdString();
}

// Opens a fresh RawDb for every call and closes it on return, so no connection is left open
// between checks.
int RepositoryTest::count(const QString& sql)
{
    RawDb raw(path);
    return raw.scalar(sql).toInt();
}

namespace {
QMutex g_warningMutex;
QStringList g_warnings;
QtMessageHandler g_previous = nullptr;

// Only QtWarningMsg texts are recorded. Every message, warnings included, is still passed to the
// previous handler, so output stays visible.
void catchWarning(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg) {
        QMutexLocker lock(&g_warningMutex);
        g_warnings << message;
    }
    if (g_previous)
        g_previous(type, context, message);
}
} // namespace

// Clears earlier texts and remembers the previous handler. The destructor restores that handler,
// so catchers must not outlive each other out of order.
WarningCatcher::WarningCatcher()
{
    QMutexLocker lock(&g_warningMutex);
    g_warnings.clear();
    g_previous = qInstallMessageHandler(catchWarning);
}

WarningCatcher::~WarningCatcher()
{
    qInstallMessageHandler(g_previous);
    g_previous = nullptr;
}

// Returns a copy taken under the lock, because the handler may append from other threads.
QStringList WarningCatcher::messages() const
{
    QMutexLocker lock(&g_warningMutex);
    return g_warnings;
}

} // namespace indextest
