#include "ResourceIndexRepository.h"

#include "ResourceIndexSql.h"
#include "os/FileMove.h"
#include "os/FileNames.h"
#include "os/SystemPath.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QLoggingCategory>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>
#include <sqlite3.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcResourceIndex, "tarsilon.assetlobby.index")

using namespace ResourceIndexSql;

namespace {

std::atomic<quint64> g_openCounter{0};

constexpr int kBusyTimeoutMs = 5000;
constexpr int kRecoveryLockWaitMs = 30000;
const char* const kUnreadText = "ResourceIndex could not be read; it is kept unchanged: ";

const char* const kCreateResources =
    "CREATE TABLE IF NOT EXISTS resources ("
    "resource_id TEXT NOT NULL PRIMARY KEY, "
    "resource_kind TEXT NOT NULL, "
    "resource_origin TEXT NOT NULL, "
    "logical_locator TEXT NOT NULL, "
    "normalized_locator_key TEXT, "
    "cloud_account_scope_id TEXT, "
    "cloud_resource_id TEXT, "
    "display_name TEXT NOT NULL, "
    "data_type_id TEXT, "
    "file_format TEXT, "
    "size_bytes INTEGER, "
    "fingerprint TEXT, "
    "availability TEXT NOT NULL, "
    "thumbnail_key TEXT, "
    "cloud_version TEXT, "
    "updated_at TEXT NOT NULL, "
    "CHECK (resource_id <> ''), "
    "CHECK (resource_kind <> ''), "
    "CHECK (resource_origin <> ''), "
    "CHECK (logical_locator <> ''), "
    "CHECK (display_name <> ''), "
    "CHECK (availability <> ''), "
    "CHECK (size_bytes IS NULL OR size_bytes >= 0), "
    "CHECK (resource_origin <> 'Local' OR (normalized_locator_key IS NOT NULL AND normalized_locator_key <> '')), "
    "CHECK (resource_origin <> 'Vespira' OR (cloud_account_scope_id IS NOT NULL AND cloud_account_scope_id <> '' "
    "AND cloud_resource_id IS NOT NULL AND cloud_resource_id <> '')))";

const char* const kCreateRecentEntries =
    "CREATE TABLE IF NOT EXISTS recent_entries ("
    "recent_id TEXT NOT NULL PRIMARY KEY, "
    "resource_id TEXT NOT NULL UNIQUE, "
    "last_opened_at TEXT NOT NULL, "
    "state TEXT NOT NULL DEFAULT 'Active', "
    "pending_removed_at TEXT, "
    "FOREIGN KEY (resource_id) REFERENCES resources(resource_id) ON DELETE CASCADE)";

const char* const kCreateCloudMaterializations =
    "CREATE TABLE IF NOT EXISTS cloud_materializations ("
    "account_scope_id TEXT NOT NULL, "
    "cloud_resource_id TEXT NOT NULL, "
    "cloud_version TEXT NOT NULL, "
    "local_path TEXT NOT NULL, "
    "state TEXT NOT NULL, "
    "size_bytes INTEGER, "
    "checksum TEXT, "
    "updated_at TEXT NOT NULL, "
    "PRIMARY KEY (account_scope_id, cloud_resource_id, cloud_version), "
    "CHECK (account_scope_id <> ''), "
    "CHECK (cloud_resource_id <> ''), "
    "CHECK (cloud_version <> ''), "
    "CHECK (local_path <> ''), "
    "CHECK (state <> ''), "
    "CHECK (size_bytes IS NULL OR size_bytes >= 0))";

const char* const kIndexLocalLocator =
    "CREATE UNIQUE INDEX IF NOT EXISTS ux_resources_local_locator ON resources(resource_origin, normalized_locator_key) "
    "WHERE resource_origin = 'Local' AND normalized_locator_key IS NOT NULL";
const char* const kIndexCloudIdentity =
    "CREATE UNIQUE INDEX IF NOT EXISTS ux_resources_cloud_identity ON resources(cloud_account_scope_id, cloud_resource_id) "
    "WHERE resource_origin = 'Vespira' AND cloud_account_scope_id IS NOT NULL AND cloud_resource_id IS NOT NULL";
const char* const kIndexRecentLastOpened =
    "CREATE INDEX IF NOT EXISTS ix_recent_entries_last_opened_at ON recent_entries(last_opened_at DESC)";
const char* const kIndexRecentStateLastOpened =
    "CREATE INDEX IF NOT EXISTS ix_recent_entries_state_last_opened_at ON recent_entries(state, last_opened_at DESC)";
const char* const kIndexResourcesUpdated =
    "CREATE INDEX IF NOT EXISTS ix_resources_updated_at ON resources(updated_at DESC)";
const char* const kIndexMaterializationsState =
    "CREATE INDEX IF NOT EXISTS ix_cloud_materializations_state_updated_at ON cloud_materializations(state, updated_at DESC)";

const char* const kCreateDownloadCopies =
    "CREATE TABLE IF NOT EXISTS download_copies ("
    "copy_id TEXT NOT NULL PRIMARY KEY, "
    "directory_key TEXT NOT NULL UNIQUE, "
    "directory_path TEXT NOT NULL, "
    "managed_root TEXT NOT NULL DEFAULT '', "
    "metadata TEXT NOT NULL, "
    "revision INTEGER NOT NULL DEFAULT 1)";
const char* const kCreateDownloadHistory =
    "CREATE TABLE IF NOT EXISTS download_history ("
    "record_id TEXT NOT NULL PRIMARY KEY, "
    "copy_id TEXT NOT NULL UNIQUE REFERENCES download_copies(copy_id), "
    "visible INTEGER NOT NULL DEFAULT 1, "
    "removal_token TEXT NOT NULL DEFAULT '', "
    "removal_copy_revision INTEGER NOT NULL DEFAULT 0, "
    "read_completion_id TEXT NOT NULL DEFAULT '')";
const char* const kCreateDownloadTransactions =
    "CREATE TABLE IF NOT EXISTS download_transactions ("
    "kind TEXT NOT NULL, "
    "transaction_id TEXT NOT NULL, "
    "metadata TEXT NOT NULL, "
    "PRIMARY KEY(kind, transaction_id))";
const char* const kCreateDownloadSettings =
    "CREATE TABLE IF NOT EXISTS download_settings (key TEXT NOT NULL PRIMARY KEY, value TEXT NOT NULL)";

// Columns that versions 1 to 3 lack, in the order they are added.
const char* const kLegacyColumns[][2] = {
    {"recent_entries", "state TEXT NOT NULL DEFAULT 'Active'"},
    {"recent_entries", "pending_removed_at TEXT"},
    {"resources", "cloud_account_scope_id TEXT"},
    {"resources", "cloud_resource_id TEXT"},
    {"resources", "cloud_version TEXT"},
    {"resources", "data_type_id TEXT"},
};

bool isDamageText(const QString& text)
{
    const QString lower = text.toLower();
    return lower.contains(QLatin1String("malformed")) || lower.contains(QLatin1String("not a database"))
        || lower.contains(QLatin1String("database disk image")) || lower.contains(QLatin1String("file is encrypted"));
}

// Plain execution of a statement of the code's own; "ResourceIndex SQL failed: ...; sql: ..." on failure.
bool execStatement(QSqlDatabase& db, const QString& sql, QString* error)
{
    QSqlQuery query(db);
    if (query.exec(sql))
        return true;
    setError(error, QStringLiteral("ResourceIndex SQL failed: %1; sql: %2").arg(errorText(query.lastError()), sql.simplified()));
    return false;
}

bool execAll(QSqlDatabase& db, std::initializer_list<const char*> statements, QString* error)
{
    for (const char* sql : statements) {
        if (!execStatement(db, QString::fromLatin1(sql), error))
            return false;
    }
    return true;
}

bool readUserVersion(QSqlDatabase& db, int* version, QString* error)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next()) {
        setError(error, QStringLiteral("Failed to read ResourceIndex schema version: %1").arg(errorText(query.lastError())));
        return false;
    }
    *version = query.value(0).toInt();
    return true;
}

// Adds `definition` to `table` unless its column exists (names compared without regard to case).
// Table names and definitions are constants of this file.
bool addColumnIfMissing(QSqlDatabase& db, const QString& table, const QString& definition, QString* error)
{
    const QString column = definition.trimmed().section(QLatin1Char(' '), 0, 0).trimmed();
    if (column.isEmpty()) {
        setError(error, QStringLiteral("ResourceIndex migration column definition is empty."));
        return false;
    }
    QSqlQuery info(db);
    if (!info.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table))) {
        setError(error, QStringLiteral("Failed to inspect ResourceIndex table %1: %2").arg(table, errorText(info.lastError())));
        return false;
    }
    while (info.next()) {
        if (info.value(1).toString().compare(column, Qt::CaseInsensitive) == 0)
            return true;
    }
    info.finish();
    return execStatement(db, QStringLiteral("ALTER TABLE %1 ADD COLUMN %2").arg(table, definition), error);
}

// Brings a file below version 6 up to it, in one transaction. `foundVersion` was read before.
bool migrate(QSqlDatabase& db, int foundVersion, QString* error)
{
    Transaction transaction(db);
    QString sqlError;
    if (!transaction.begin(&sqlError)) {
        setError(error, QStringLiteral("Failed to start ResourceIndex migration transaction: %1").arg(sqlError));
        return false;
    }
    // Another process may have migrated between the read and the write lock.
    int version = foundVersion;
    if (!readUserVersion(db, &version, error))
        return false;
    if (version > ResourceIndexRepository::SchemaVersion) {
        setError(error, QStringLiteral("ResourceIndex schema version %1 is newer than supported version %2.")
                            .arg(version)
                            .arg(ResourceIndexRepository::SchemaVersion));
        return false;
    }
    const bool current = version == ResourceIndexRepository::SchemaVersion;
    if (current) {
        // nothing left to do
    } else if (version == 0) {
        if (!execAll(db,
                     {kCreateResources, kCreateRecentEntries, kCreateCloudMaterializations, kIndexLocalLocator,
                      kIndexCloudIdentity, kIndexRecentLastOpened, kIndexRecentStateLastOpened, kIndexResourcesUpdated,
                      kIndexMaterializationsState},
                     error))
            return false;
    } else if (version >= 1 && version <= 3) {
        for (const auto& column : kLegacyColumns) {
            if (!addColumnIfMissing(db, QString::fromLatin1(column[0]), QString::fromLatin1(column[1]), error))
                return false;
        }
        if (!execAll(db,
                     {kCreateCloudMaterializations, kIndexLocalLocator, kIndexRecentLastOpened, kIndexRecentStateLastOpened,
                      kIndexResourcesUpdated, kIndexMaterializationsState},
                     error))
            return false;
    }
    if (!current
        && (!execAll(db, {kCreateDownloadCopies, kCreateDownloadHistory}, error)
        || !addColumnIfMissing(db, QStringLiteral("download_history"), QStringLiteral("read_completion_id TEXT NOT NULL DEFAULT ''"), error)
        || !execAll(db, {kCreateDownloadTransactions, kCreateDownloadSettings}, error)
        || !execStatement(db,
                          QStringLiteral("INSERT OR IGNORE INTO download_settings(key,value) VALUES('legacy_migration_pending','%1')")
                              .arg(version > 0 ? 1 : 0),
                          error)
        || !execStatement(db, QStringLiteral("PRAGMA user_version = %1").arg(ResourceIndexRepository::SchemaVersion), error)))
        return false;
    if (!transaction.commit(&sqlError)) {
        setError(error, QStringLiteral("Failed to commit ResourceIndex migration transaction: %1").arg(sqlError));
        return false;
    }
    return true;
}

// The key an earlier version gave `path`: it read "\" as a separator, so "d\b.ply" was keyed as the file
// b.ply in folder d.
QString keyReadingBackslashAsSeparator(const QString& path)
{
    QString key = path;
    key.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QDir::cleanPath(key);
}

// A row keyed by such a version whose own path holds a "\": its key belongs to another path.
struct Rekey
{
    QString table; // "resources" or "download_copies"
    QString id;
    QString key; // the key of the row's own path
    bool uniqueKey = false; // whether another row may hold that key already
};

// Candidates: a "\" in the path and none in the key; exactly those whose key is the earlier one.
bool collectRekeys(QSqlDatabase& db, QList<Rekey>* rekeys, QString* error)
{
    const struct
    {
        const char* table;
        const char* select;
    } tables[] = {
        {"resources", "SELECT resource_id, logical_locator, normalized_locator_key, resource_origin = 'Local' FROM resources "
                      "WHERE normalized_locator_key IS NOT NULL AND instr(logical_locator, char(92)) > 0 "
                      "AND instr(normalized_locator_key, char(92)) = 0"},
        {"download_copies", "SELECT copy_id, directory_path, directory_key, 1 FROM download_copies "
                            "WHERE instr(directory_path, char(92)) > 0 AND instr(directory_key, char(92)) = 0"},
    };
    for (const auto& t : tables) {
        QSqlQuery q(db);
        if (!run(q, QString::fromLatin1(t.select), {}, QStringLiteral("Failed to read ResourceIndex keys"), error))
            return false;
        while (q.next()) {
            const QString path = pathText(q.value(1));
            const QString key = ResourceIndexRepository::normalizedLocatorKey(path);
            if (!key.isEmpty() && key != pathText(q.value(2)) && pathText(q.value(2)) == keyReadingBackslashAsSeparator(path))
                rekeys->append({QString::fromLatin1(t.table), q.value(0).toString(), key, q.value(3).toBool()});
        }
        if (q.lastError().isValid()) {
            setError(error, stepError(QStringLiteral("Failed to read ResourceIndex keys"), q.lastError()));
            return false;
        }
    }
    return true;
}

// Gives each row an earlier version keyed as if "\" were a separator the key of its own path, once, so
// that it is found for that path and never for its neighbour. A row whose key another row holds already
// (both versions at work on one file) stays as it was, with a log line.
bool rekeyBackslashRows(QSqlDatabase& db, QString* error)
{
    QList<Rekey> rekeys;
    if (!collectRekeys(db, &rekeys, error))
        return false;
    if (rekeys.isEmpty())
        return true;
    Transaction transaction(db);
    if (!transaction.begin(QStringLiteral("Failed to start ResourceIndex key transaction: %1"), error))
        return false;
    rekeys.clear();
    if (!collectRekeys(db, &rekeys, error))
        return false;
    int changed = 0;
    for (const Rekey& r : qAsConst(rekeys)) {
        const bool resources = r.table == QLatin1String("resources");
        const QString keyColumn = resources ? QStringLiteral("normalized_locator_key") : QStringLiteral("directory_key");
        const QString idColumn = resources ? QStringLiteral("resource_id") : QStringLiteral("copy_id");
        const QString holder = resources ? QStringLiteral(" AND resource_origin = 'Local'") : QString();
        QSqlQuery q(db);
        if (r.uniqueKey) {
            if (!run(q, QStringLiteral("SELECT 1 FROM %1 WHERE %2 = :key AND %3 <> :id").arg(r.table, keyColumn, idColumn) + holder,
                     {{":key", pathValue(r.key)}, {":id", r.id}}, QStringLiteral("Failed to read ResourceIndex keys"), error))
                return false;
            if (q.next()) {
                qCInfo(lcResourceIndex).noquote() << "[ResourceIndex] A row keyed before \"\\\" was part of a name keeps"
                                                  << "its key: another row holds its own." << "table=" + r.table << "id=" + r.id;
                continue;
            }
            q.finish();
        }
        if (!run(q, QStringLiteral("UPDATE %1 SET %2 = :key WHERE %3 = :id").arg(r.table, keyColumn, idColumn),
                 {{":key", pathValue(r.key)}, {":id", r.id}}, QStringLiteral("Failed to re-key a ResourceIndex row"), error))
            return false;
        ++changed;
    }
    if (!transaction.commit(QStringLiteral("Failed to commit ResourceIndex key transaction: %1"), error))
        return false;
    if (changed > 0)
        qCInfo(lcResourceIndex).noquote() << "[ResourceIndex] Rows keyed before \"\\\" was part of a name now have their own keys."
                                          << "count=" + QString::number(changed);
    return true;
}

// A row of "PRAGMA quick_check" that reports a page which could not be read, as "Page 23: unable to get
// the page. error code=266" or "failed to get page 9", not a page read and found wrong.
bool isUnreadPageRow(const QString& row)
{
    if (row.contains(QLatin1String("failed to get page")))
        return true;
    static const QLatin1String marker("unable to get the page. error code=");
    const int at = row.indexOf(marker);
    if (at < 0)
        return false;
    int end = at + marker.size();
    while (end < row.size() && row.at(end).isDigit())
        ++end;
    bool ok = false;
    const int primary = row.mid(at + marker.size(), end - at - marker.size()).toInt(&ok) & 0xff;
    return ok && (primary == SQLITE_IOERR || primary == SQLITE_NOMEM);
}

// The errno of the last system call that failed on the index file or its log in this connection, 0
// when none did. SQLite reports a read that failed with EIO as a malformed file, like real damage.
int lastSystemError(const QSqlDatabase& db)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return 0;
    sqlite3* connection = *static_cast<sqlite3* const*>(handle.constData());
    if (!connection)
        return 0;
    int err = 0;
    if (sqlite3_file_control(connection, "main", SQLITE_FCNTL_LAST_ERRNO, &err) == SQLITE_OK && err != 0)
        return err;
    sqlite3_file* log = nullptr;
    if (sqlite3_file_control(connection, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) == SQLITE_OK && log && log->pMethods
        && log->pMethods->xFileControl(log, SQLITE_FCNTL_LAST_ERRNO, &err) == SQLITE_OK)
        return err;
    return 0;
}

// Every row of "PRAGMA quick_check" (["ok"] when sound); false with `error` set when the check itself
// could not run or stopped (out of descriptors or memory, an I/O error): that says nothing about the
// file unless SQLite's text says so.
bool quickCheck(QSqlDatabase& db, QStringList* rows, QString* error)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA quick_check"))) {
        *error = QStringLiteral("ResourceIndex integrity check could not run: ") + errorText(query.lastError());
        return false;
    }
    while (query.next())
        rows->append(query.value(0).toString());
    if (query.lastError().isValid()) {
        *error = QStringLiteral("ResourceIndex integrity check could not run: ") + errorText(query.lastError());
        return false;
    }
    if (rows->isEmpty()) {
        *error = QStringLiteral("ResourceIndex integrity check gave no answer.");
        return false;
    }
    return true;
}

// What a text row made of `name`: SQLite's UTF-16 to UTF-8 conversion takes the code unit after any
// surrogate as its partner, so a kept byte's lone one swallows the next character; one at the very end
// reads back as U+FFFD.
QString joinedAsStored(const QString& name)
{
    QString out;
    out.reserve(name.size());
    for (int i = 0; i < name.size(); ++i) {
        const uint c = name.at(i).unicode();
        if (c < 0xD800 || c >= 0xE000) {
            out += name.at(i);
            continue;
        }
        if (i + 1 == name.size()) {
            out += QChar::ReplacementCharacter;
            break;
        }
        const uint joined = (name.at(++i).unicode() & 0x3FF) + ((c & 0x3F) << 10) + (((c & 0x3C0) + 0x40) << 10);
        out += QString::fromUcs4(&joined, 1);
    }
    return out;
}

// Whether `folder` holds a name that is not text which a text row stored as `name`, the first name of
// `stored` (the rest of the path as stored): a kept byte at the end of the name swallowed the slash after it.
bool holdsLostName(const QString& folder, const QString& name, const QString& stored)
{
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(tarsilon::os::FileNames::toBytes(folder).constData()), &::closedir);
    if (!dir)
        return false;
    while (const dirent* entry = ::readdir(dir.get())) {
        const QString entryName = tarsilon::os::FileNames::fromBytes(QByteArray(entry->d_name));
        if (!tarsilon::os::FileNames::holdsKeptBytes(entryName))
            continue;
        if (tarsilon::os::FileNames::readable(entryName) == name || joinedAsStored(entryName) == stored
            || stored.startsWith(joinedAsStored(entryName + QLatin1Char('/'))))
            return true;
    }
    return false;
}

} // namespace

bool ResourceIndexRepository::RecentResource::operator==(const RecentResource& o) const
{
    return recentId == o.recentId && resourceId == o.resourceId && resourceKind == o.resourceKind
        && resourceOrigin == o.resourceOrigin && displayName == o.displayName && dataTypeId == o.dataTypeId
        && fileFormat == o.fileFormat && sizeBytes == o.sizeBytes && logicalLocator == o.logicalLocator
        && normalizedLocatorKey == o.normalizedLocatorKey && cloudAccountScopeId == o.cloudAccountScopeId
        && cloudResourceId == o.cloudResourceId && cloudVersion == o.cloudVersion && fingerprint == o.fingerprint
        && availability == o.availability && thumbnailKey == o.thumbnailKey && lastOpenedAt == o.lastOpenedAt
        && locatorMayBeLost == o.locatorMayBeLost;
}

ResourceIndexRepository::ResourceIndexRepository(const QString& databasePath)
    : m_databasePath(databasePath)
{
}

ResourceIndexRepository::~ResourceIndexRepository()
{
    close();
}

bool ResourceIndexRepository::isOpen() const
{
    return m_database && m_database->isValid() && m_database->isOpen();
}

QString ResourceIndexRepository::normalizedLocatorKey(const QString& path)
{
    // White space at either end and "\" are part of a name; white space only makes a blank path, which has
    // no key.
    if (path.trimmed().isEmpty())
        return QString();
    return tarsilon::os::SystemPath::clean(path);
}

bool ResourceIndexRepository::lostAsText(const QString& path, QString* folder)
{
    const QString cleaned = QDir::cleanPath(path);
    if (!QDir::isAbsolutePath(cleaned) || !mayBeLostAsText(cleaned))
        return false;
    QString at = QStringLiteral("/");
    struct stat info;
    const QStringList names = cleaned.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (int i = 0; i < names.size(); ++i) {
        const QString& name = names.at(i);
        if (mayBeLostAsText(name) && holdsLostName(at, name, names.mid(i).join(QLatin1Char('/')))) {
            if (folder)
                *folder = at;
            return true;
        }
        at = QDir(at).filePath(name);
        if (::lstat(tarsilon::os::FileNames::toBytes(at).constData(), &info) != 0)
            return false;
    }
    return false;
}

QString ResourceIndexRepository::vespiraLocalResourceId(const QString& accountScopeId, const QString& cloudResourceId,
                                                        const QString& cloudVersion)
{
    const QByteArray identity = QStringLiteral("%1|%2|%3").arg(accountScopeId, cloudResourceId, cloudVersion).toUtf8();
    const QByteArray digest = QCryptographicHash::hash(identity, QCryptographicHash::Sha256).toHex();
    return QStringLiteral("vespira-local-") + QString::fromLatin1(digest.left(32));
}

bool ResourceIndexRepository::checkReady(QString* error) const
{
    if (!isOpen()) {
        setError(error, QStringLiteral("ResourceIndex database is not initialized."));
        return false;
    }
    if (m_ownerThread && m_ownerThread != QThread::currentThread()) {
        setError(error, QStringLiteral("ResourceIndex database was accessed from a different thread."));
        return false;
    }
    return true;
}

bool ResourceIndexRepository::ensureOpen(QString* error)
{
    if (isOpen()) {
        if (m_ownerThread && m_ownerThread != QThread::currentThread()) {
            setError(error, QStringLiteral("ResourceIndex database was accessed from a different thread."));
            return false;
        }
        return true;
    }
    if (m_databasePath.isEmpty()) {
        setError(error, QStringLiteral("ResourceIndex database path is empty."));
        return false;
    }
    const QString folder = QFileInfo(m_databasePath).absolutePath();
    if (!QDir(folder).exists() && !QDir().mkpath(folder)) {
        setError(error, QStringLiteral("Failed to create ResourceIndex directory: %1").arg(folder));
        return false;
    }

    // Several processes share the file: opening under one lock means that no process opens the
    // set while another one moves it aside, and a process that waited finds the recovered file.
    QLockFile recoveryLock(m_databasePath + QStringLiteral(".open.lock"));
    recoveryLock.setStaleLockTime(0); // only a lock of a process that no longer runs is stale
    const bool locked = recoveryLock.tryLock(kRecoveryLockWaitMs);

    QString openError;
    const OpenOutcome outcome = openOnce(&openError);
    if (outcome == OpenOutcome::Opened)
        return true;
    const QString damagedText = QStringLiteral("ResourceIndex is damaged; existing history was preserved. %1").arg(openError);
    if (outcome == OpenOutcome::Failed) {
        setError(error, openError);
        return false;
    }
    if (!locked) {
        setError(error, damagedText);
        return false;
    }

    QString moveError;
    const QString aside = tarsilon::os::FileMove::keepDamagedSetAside(
        m_databasePath, {QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")}, &moveError);
    if (aside.isEmpty()) {
        qCWarning(lcResourceIndex).noquote() << "[ResourceIndex] Damaged index could not be kept aside; index unavailable."
                                             << "path=" + m_databasePath << "error=" + moveError;
        setError(error, damagedText);
        return false;
    }
    qCWarning(lcResourceIndex).noquote() << "[ResourceIndex] Damaged index kept aside; a new index is created."
                                         << "path=" + m_databasePath << "keptAside=" + aside << "reason=" + openError;
    if (openOnce(&openError) == OpenOutcome::Opened)
        return true;
    setError(error, openError);
    return false;
}

ResourceIndexRepository::OpenOutcome ResourceIndexRepository::openOnce(QString* error)
{
    // What looks like damage is only a failed read when a system call on the file failed meanwhile: the
    // file is then kept as it is and tried again on the next open.
    auto fail = [&](const QString& text, bool damaged) {
        OpenOutcome outcome = damaged || isDamageText(text) ? OpenOutcome::Damaged : OpenOutcome::Failed;
        QString reported = text;
        if (outcome == OpenOutcome::Damaged && m_database) {
            if (const int err = lastSystemError(*m_database)) {
                outcome = OpenOutcome::Failed;
                reported = QStringLiteral("%1%2 (errno=%3); %4")
                               .arg(QLatin1String(kUnreadText), QString::fromLocal8Bit(std::strerror(err)),
                                    QString::number(err), text);
            }
        }
        close();
        setError(error, reported);
        return outcome;
    };

    m_connectionName = QStringLiteral("ResourceIndexRepository-%1-%2-%3")
                           .arg(::getpid())
                           .arg(reinterpret_cast<quintptr>(QThread::currentThreadId()))
                           .arg(++g_openCounter);
    m_database = std::make_unique<QSqlDatabase>(QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName));
    m_database->setDatabaseName(m_databasePath);
    m_ownerThread = QThread::currentThread();
    if (!m_database->open()) {
        return fail(QStringLiteral("Failed to open ResourceIndex database %1: %2").arg(m_databasePath, errorText(m_database->lastError())),
                    false);
    }
    QSqlDatabase& connection = *m_database;
    QString text;
    if (!execStatement(connection, QStringLiteral("PRAGMA busy_timeout = %1").arg(kBusyTimeoutMs), &text)
        || !execStatement(connection, QStringLiteral("PRAGMA foreign_keys = ON"), &text))
        return fail(text, false);

    // The version is read before the journal mode is set, so a newer file stays byte for byte.
    int version = 0;
    if (!readUserVersion(connection, &version, &text))
        return fail(text, false);
    if (version > SchemaVersion) {
        return fail(QStringLiteral("ResourceIndex schema version %1 is newer than supported version %2.").arg(version).arg(SchemaVersion),
                    false);
    }
    if (!execStatement(connection, QStringLiteral("PRAGMA journal_mode = WAL"), &text))
        return fail(text, false);
    QStringList check;
    if (!quickCheck(connection, &check, &text))
        return fail(text, false);
    if (check != QStringList(QStringLiteral("ok"))) {
        // A page that could not be read leaves the check without a verdict (the pages below it are then
        // also reported as never used): the file is kept as it is and tried again on the next open.
        const auto unread = std::find_if(check.cbegin(), check.cend(), isUnreadPageRow);
        if (unread != check.cend()) {
            close();
            setError(error, QLatin1String(kUnreadText) + QString(*unread).replace(QLatin1Char('\n'), QLatin1Char(' ')));
            return OpenOutcome::Failed;
        }
        return fail(QStringLiteral("ResourceIndex integrity check failed: %1").arg(check.first()), true);
    }
    if (version != SchemaVersion && !migrate(connection, version, &text))
        return fail(text, false);
    // The index serves without it: such a row is then found for its own path only after a later open.
    if (!rekeyBackslashRows(connection, &text))
        qCWarning(lcResourceIndex).noquote() << "[ResourceIndex] Rows keyed before \"\\\" was part of a name keep their keys."
                                             << "reason=" + text;
    return OpenOutcome::Opened;
}

void ResourceIndexRepository::close()
{
    const QString name = m_connectionName;
    if (m_database) {
        if (m_database->isValid())
            m_database->close();
        m_database.reset();
    }
    m_heldRemovalLocks.clear();
    m_connectionName.clear();
    m_ownerThread = nullptr;
    if (!name.isEmpty() && QSqlDatabase::contains(name))
        QSqlDatabase::removeDatabase(name);
}
