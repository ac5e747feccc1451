// The cloud plug-in's download tables, reached through the download storage port.
#include "ResourceIndexRepository.h"

#include "ResourceIndexSql.h"

#include <os/SystemPath.h>

#include <QDir>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

using namespace ResourceIndexSql;
using TarsilonDownloadStorage::Request;
using TarsilonDownloadStorage::Result;

namespace {

const char* const kIdentityKeys[] = {"serviceRegion", "accountScopeId", "cloudResourceId", "cloudVersion", "fid"};

// Returns true only when every identity key has an equal JSON value in both objects; a key missing
// from both counts as equal, because two undefined values compare equal.
bool sameIdentity(const QJsonObject& a, const QJsonObject& b)
{
    for (const char* key : kIdentityKeys) {
        const QString name = QLatin1String(key);
        if (a.value(name) != b.value(name))
            return false;
    }
    return true;
}

// Compact JSON, bound as text.
QString metadataText(const QJsonObject& metadata)
{
    return QString::fromUtf8(QJsonDocument(metadata).toJson(QJsonDocument::Compact));
}

// Null when the text is not a JSON object.
bool parseObject(const QByteArray& bytes, QJsonObject* object)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    // On failure `*object` is left untouched, so callers keep whatever they initialised it with; a
    // valid document that is an array or scalar also fails.
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    *object = doc.object();
    return true;
}

QString managedRoot(const QJsonObject& metadata)
{
    // A missing or non-string managedRootPath yields an empty string, and callers still write that
    // to managed_root.
    return metadata.value(QStringLiteral("managedRootPath")).toString(QStringLiteral(""));
}

// Runs one statement with positional values. A write sets result->changed to whether it affected a row.
class Statements
{
public:
    // One QSqlQuery is reused for every statement of an operation; callers read rows through
    // query() after read(), so rows must be consumed before the next run() discards them.
    Statements(QSqlDatabase& db, Result* result) : m_query(db), m_result(result) {}

    bool run(const QString& sql, const QVariantList& values, bool write = true)
    {
        // finish() releases the previous statement's result set before re-preparing, which lets
        // one query object serve a chain of statements.
        m_query.finish();
        m_query.setForwardOnly(true);
        bool ok = m_query.prepare(sql);
        if (ok) {
            // Values bind by position in the order of the ? placeholders, so a revision appended
            // by revisionClause must stay last in both the SQL and the list.
            for (int i = 0; i < values.size(); ++i)
                m_query.bindValue(i, values.at(i));
            ok = m_query.exec();
        }
        if (!ok) {
            m_result->error = errorText(m_query.lastError());
            return false;
        }
        // Each write overwrites changed, so after a chain of run() calls it reports only whether
        // the last statement touched a row.
        if (write)
            m_result->changed = m_query.numRowsAffected() > 0;
        return true;
    }
    // A read leaves result->changed as it was.
    bool read(const QString& sql, const QVariantList& values) { return run(sql, values, false); }
    QSqlQuery& query() { return m_query; }

private:
    QSqlQuery m_query;
    Result* m_result;
};

// " AND revision=?" with the expected revision appended to `values`, or nothing without one.
QString revisionClause(qint64 expectedRevision, QVariantList* values)
{
    // A negative revision means no optimistic check. Example: expectedRevision 3 appends 3, and
    // the UPDATE matches only while the row is still at revision 3; if another write moved it to
    // 4, no row changes and changed ends false.
    if (expectedRevision < 0)
        return QString();
    values->append(expectedRevision);
    return QStringLiteral(" AND revision=?");
}

bool fail(Result* result, const QString& text)
{
    result->error = text;
    return false;
}

} // namespace

Result ResourceIndexRepository::runDownloadStorageOperation(const Request& request)
{
    Result result;
    QString openError;
    if (!ensureOpen(&openError)) {
        result.error = openError;
        return result;
    }
    const int op = request.operation;
    const bool reads = op == TarsilonDownloadStorage::ListCopies || op == TarsilonDownloadStorage::FindCopy
        || op == TarsilonDownloadStorage::ListTransactions || op == TarsilonDownloadStorage::ReadLegacyMigrationPending;
    // Reads run without a transaction; on failure any partly collected records are dropped, so a
    // caller never receives half a list, and changed is always false.
    if (reads) {
        result.ok = downloadOperation(request, &result);
        if (!result.ok)
            result.records.clear();
        result.changed = false;
        return result;
    }
    // Every other operation runs inside one transaction, so a failure in any of its statements, or
    // in the commit, rolls back all of them.
    Transaction transaction(db());
    QString sqlError;
    if (!transaction.begin(&sqlError)) {
        result.error = sqlError;
        return result;
    }
    if (!downloadOperation(request, &result) || !transaction.commit(&sqlError)) {
        transaction.rollback();
        // The operation's own error wins, then the begin or commit error, then the connection's
        // last error.
        if (result.error.isEmpty())
            result.error = sqlError.isEmpty() ? errorText(db().lastError()) : sqlError;
        result.ok = false;
        result.changed = false;
        return result;
    }
    result.ok = true;
    result.error.clear();
    return result;
}

// Dispatches one request by operation; returns false with result->error set on failure, and
// otherwise leaves result->changed telling whether the final write affected a row.
bool ResourceIndexRepository::downloadOperation(const Request& request, Result* result)
{
    using namespace TarsilonDownloadStorage;
    // The folder as given, like its key: white space at a name's ends belongs to it; a ".." folds as in the key.
    const QString directoryPath = tarsilon::os::SystemPath::clean(request.directoryPath);
    // directoryKey is what every WHERE clause matches on; directoryPath is the cleaned form stored
    // in directory_path and checked for being absolute.
    const QString directoryKey = normalizedLocatorKey(request.directoryPath);
    const QVariant keyValue = pathValue(directoryKey); // bound as the index keeps a path
    Statements st(db(), result);
    QSqlQuery& q = st.query();

    switch (request.operation) {
    case ListCopies:
    case FindCopy: {
        // The LEFT JOIN keeps copies without a history row; their history columns read as null,
        // giving visible false and an empty recordId and removalToken.
        QString sql = QStringLiteral(
            "SELECT c.copy_id,c.directory_path,c.metadata,c.revision,h.record_id,h.visible,h.removal_token,"
            "h.read_completion_id FROM download_copies c LEFT JOIN download_history h ON h.copy_id=c.copy_id");
        QVariantList values;
        if (request.operation == FindCopy) {
            sql += QStringLiteral(" WHERE c.directory_key=?");
            values << keyValue;
        }
        if (!st.read(sql, values))
            return false;
        while (q.next()) {
            QJsonObject metadata;
            // A single unparsable metadata row fails the whole listing rather than skipping the
            // row.
            if (!parseObject(q.value(2).toByteArray(), &metadata)) {
                result->records.clear();
                return fail(result, QStringLiteral("Stored download metadata is damaged."));
            }
            const bool visible = q.value(5).toInt() != 0;
            const QString completion = metadata.value(QStringLiteral("downloadCompletionId")).toString();
            QJsonObject record;
            record.insert(QStringLiteral("copyId"), q.value(0).toString());
            record.insert(QStringLiteral("directoryPath"), pathText(q.value(1)));
            record.insert(QStringLiteral("metadata"), metadata);
            record.insert(QStringLiteral("revision"), double(q.value(3).toLongLong()));
            record.insert(QStringLiteral("recordId"), q.value(4).toString());
            record.insert(QStringLiteral("historyVisible"), visible);
            record.insert(QStringLiteral("removalToken"), q.value(6).toString());
            // Unread means visible, with a current completion that differs from the one last
            // marked read. Example: metadata completion "b", read_completion_id "a" gives unread;
            // after MarkHistoryRead with "b" it reads as read.
            record.insert(QStringLiteral("historyUnread"),
                          visible && !completion.isEmpty() && completion != q.value(7).toString());
            result->records.append(record);
        }
        // next() returns false both at the end and on an error, so the error is checked after the
        // loop.
        if (q.lastError().isValid())
            return fail(result, errorText(q.lastError()));
        return true;
    }
    case StoreCopy: {
        if (!QDir::isAbsolutePath(directoryPath) || request.metadata.isEmpty())
            return fail(result, QStringLiteral("Download copy requires an absolute directory and metadata."));
        // An existing row at this key must carry the same identity keys; otherwise the request is
        // refused instead of overwriting another resource's copy.
        if (!st.read(QStringLiteral("SELECT copy_id,metadata,revision FROM download_copies WHERE directory_key=?"), {keyValue}))
            return false;
        QString copyId;
        bool exists = q.next();
        QJsonObject stored;
        if (exists) {
            copyId = q.value(0).toString();
            if (!parseObject(q.value(1).toByteArray(), &stored) || !sameIdentity(stored, request.metadata))
                return fail(result, QStringLiteral("Download destination belongs to a different resource."));
            QVariantList values{metadataText(request.metadata), keyValue};
            const QString clause = revisionClause(request.expectedRevision, &values);
            if (!st.run(QStringLiteral("UPDATE download_copies SET metadata=?,revision=revision+1 WHERE directory_key=?") + clause,
                        values))
                return false;
        } else if (request.expectedRevision >= 0) {
            result->changed = false;
            return true;
        } else {
            copyId = newId();
            if (!st.run(QStringLiteral("INSERT INTO download_copies(copy_id,directory_key,directory_path,metadata) VALUES(?,?,?,?)"),
                        {copyId, keyValue, pathValue(directoryPath), metadataText(request.metadata)}))
                return false;
        }
        // If the revision check matched no row, the managed root and history are left alone.
        if (!result->changed)
            return true;
        if (!st.run(QStringLiteral("UPDATE download_copies SET managed_root=? WHERE copy_id=?"), {pathValue(managedRoot(request.metadata)), copyId}))
            return false;
        // changed now reflects the managed_root update; history is added only on request, and
        // INSERT OR IGNORE skips the insert if it conflicts with an existing row.
        if (result->changed && request.recordHistory)
            return st.run(QStringLiteral("INSERT OR IGNORE INTO download_history(record_id,copy_id) VALUES(?,?)"), {newId(), copyId});
        return true;
    }
    case RelocateCopy: {
        const QString targetPath = tarsilon::os::SystemPath::clean(request.targetDirectoryPath);
        const QString targetKey = normalizedLocatorKey(request.targetDirectoryPath);
        if (!QDir::isAbsolutePath(targetPath))
            return fail(result, QStringLiteral("Download destination must be absolute."));
        // Source and target rows come from one query and are told apart by comparing the stored
        // key with the source key.
        if (!st.read(QStringLiteral("SELECT copy_id,directory_key,metadata FROM download_copies WHERE directory_key IN (?,?)"),
                     {keyValue, pathValue(targetKey)}))
            return false;
        QString sourceId, targetId;
        QByteArray sourceMetadata;
        QJsonObject targetMetadata;
        bool targetParsed = true;
        while (q.next()) {
            if (pathText(q.value(1)) == directoryKey) {
                sourceId = q.value(0).toString();
                sourceMetadata = q.value(2).toByteArray();
            } else {
                targetId = q.value(0).toString();
                targetParsed = parseObject(q.value(2).toByteArray(), &targetMetadata);
            }
        }
        // With only one side present, the copy is renamed to the target key and its revision
        // bumped; if the source is the missing side, no row matches and changed ends false.
        if (sourceId.isEmpty() || targetId.isEmpty()) {
            QVariantList values{pathValue(targetKey), pathValue(targetPath), keyValue};
            const QString clause = revisionClause(request.expectedRevision, &values);
            return st.run(QStringLiteral("UPDATE download_copies SET directory_key=?,directory_path=?,revision=revision+1 "
                                         "WHERE directory_key=?")
                              + clause,
                          values);
        }
        // When both exist, the target row survives: it takes the source's metadata and managed
        // root and inherits its history state, and then the source rows are deleted.
        QJsonObject source;
        if (!targetParsed || !parseObject(sourceMetadata, &source) || !sameIdentity(source, targetMetadata))
            return fail(result, QStringLiteral("Download destination is registered to a different resource."));
        // The chain stops at the first failing statement. The steps, in order: the target takes
        // the source metadata; a hidden target history row becomes visible under a new record id
        // when the source history is visible; a history row is inserted for the target when the
        // source had a visible one; the target takes the source's read completion when that
        // history is visible; then source history and copy are deleted. changed ends up reporting
        // only the final delete.
        return st.run(QStringLiteral("UPDATE download_copies SET metadata=?,managed_root=?,revision=revision+1 WHERE copy_id=?"),
                      {QString::fromUtf8(sourceMetadata), pathValue(managedRoot(source)), targetId})
            && st.run(QStringLiteral("UPDATE download_history SET visible=1,removal_token='',record_id=? WHERE copy_id=? "
                                     "AND visible=0 AND EXISTS(SELECT 1 FROM download_history WHERE copy_id=? AND visible=1)"),
                      {newId(), targetId, sourceId})
            && st.run(QStringLiteral("INSERT OR IGNORE INTO download_history(record_id,copy_id) SELECT ?,? "
                                     "WHERE EXISTS(SELECT 1 FROM download_history WHERE copy_id=? AND visible=1)"),
                      {newId(), targetId, sourceId})
            && st.run(QStringLiteral("UPDATE download_history SET read_completion_id=COALESCE((SELECT read_completion_id "
                                     "FROM download_history WHERE copy_id=? AND visible=1),read_completion_id) WHERE copy_id=?"),
                      {sourceId, targetId})
            && st.run(QStringLiteral("DELETE FROM download_history WHERE copy_id=?"), {sourceId})
            && st.run(QStringLiteral("DELETE FROM download_copies WHERE copy_id=?"), {sourceId});
    }
    case RemoveHistory:
    case RestoreHistory: {
        // The token ties a later restore to the exact removal it undoes.
        if (request.removalToken.isEmpty())
            return fail(result, QStringLiteral("History removal requires an operation token."));
        if (request.operation == RemoveHistory) {
            // Removal hides the visible history row and stores the token together with the copy's
            // revision at that moment.
            return st.run(QStringLiteral("UPDATE download_history SET visible=0,removal_token=?,removal_copy_revision="
                                         "(SELECT revision FROM download_copies WHERE copy_id=download_history.copy_id) "
                                         "WHERE copy_id=(SELECT copy_id FROM download_copies WHERE directory_key=?) AND visible=1"),
                          {request.removalToken, keyValue});
        }
        // Restore matches only the same token while the copy's revision is unchanged. Example:
        // removed at revision 5, a later StoreCopy moves it to 6, and the restore then matches
        // nothing and reports changed false.
        return st.run(QStringLiteral("UPDATE download_history SET visible=1,removal_token='' "
                                     "WHERE copy_id=(SELECT copy_id FROM download_copies WHERE directory_key=?) AND visible=0 "
                                     "AND removal_token=? AND removal_copy_revision="
                                     "(SELECT revision FROM download_copies WHERE copy_id=download_history.copy_id)"),
                      {keyValue, request.removalToken});
    }
    case RetireCopy: {
        if (!st.read(QStringLiteral("SELECT revision FROM download_copies WHERE directory_key=?"), {keyValue}))
            return false;
        // A missing copy or a stale expected revision is a successful no-op with changed false.
        if (!q.next() || (request.expectedRevision >= 0 && q.value(0).toLongLong() != request.expectedRevision)) {
            result->changed = false;
            return true;
        }
        const QString historyOfCopy = QStringLiteral(" WHERE copy_id=(SELECT copy_id FROM download_copies WHERE directory_key=?)");
        // A retired copy under a "/.staging/" folder is deleted together with its history; any
        // other copy keeps its row, has its history hidden and its metadata replaced.
        if (request.metadata.value(QStringLiteral("state")).toString() == QLatin1String("Retired")
            && directoryPath.contains(QLatin1String("/.staging/"))) {
            return st.run(QStringLiteral("DELETE FROM download_history") + historyOfCopy, {keyValue})
                && st.run(QStringLiteral("DELETE FROM download_copies WHERE directory_key=?"), {keyValue});
        }
        QVariantList values{metadataText(request.metadata), keyValue};
        const QString clause = revisionClause(request.expectedRevision, &values);
        // The history update carries no revision clause; the revision was already checked by the
        // SELECT above within this same transaction.
        return st.run(QStringLiteral("UPDATE download_history SET visible=0,removal_token=''") + historyOfCopy, {keyValue})
            && st.run(QStringLiteral("UPDATE download_copies SET metadata=?,revision=revision+1 WHERE directory_key=?") + clause,
                      values);
    }
    case ListTransactions: {
        if (!st.read(QStringLiteral("SELECT transaction_id,metadata FROM download_transactions WHERE kind=?"), {textNotNull(request.kind)}))
            return false;
        // Each stored metadata object is returned with its transactionId added; one damaged row
        // fails the whole listing.
        while (q.next()) {
            QJsonObject metadata;
            if (!parseObject(q.value(1).toByteArray(), &metadata)) {
                result->records.clear();
                return fail(result, QStringLiteral("Stored download transaction is damaged."));
            }
            metadata.insert(QStringLiteral("transactionId"), q.value(0).toString());
            result->records.append(metadata);
        }
        if (q.lastError().isValid())
            return fail(result, errorText(q.lastError()));
        return true;
    }
    case StoreTransaction:
        if (request.kind.isEmpty() || request.transactionId.isEmpty())
            return fail(result, QStringLiteral("Download transaction requires a kind and transaction ID."));
        // This is an upsert keyed by kind and transaction id, so storing the same pair again
        // replaces only the metadata.
        return st.run(QStringLiteral("INSERT INTO download_transactions(kind,transaction_id,metadata) VALUES(?,?,?) "
                                     "ON CONFLICT(kind,transaction_id) DO UPDATE SET metadata=excluded.metadata"),
                      {request.kind, request.transactionId, metadataText(request.metadata)});
    case RemoveTransaction:
        // Deleting a transaction that is absent still succeeds, with changed false.
        return st.run(QStringLiteral("DELETE FROM download_transactions WHERE kind=? AND transaction_id=?"),
                      {textNotNull(request.kind), textNotNull(request.transactionId)});
    case ReadLegacyMigrationPending:
        if (!st.read(QStringLiteral("SELECT value FROM download_settings WHERE key='legacy_migration_pending'"), {}))
            return false;
        // A missing flag row is treated as an error rather than as "not pending"; only the text
        // "1" counts as pending.
        if (!q.next())
            return fail(result, QStringLiteral("Download legacy migration flag is missing."));
        result->legacyMigrationPending = q.value(0).toString() == QLatin1String("1");
        return true;
    case ClearLegacyMigrationPending:
        return st.run(QStringLiteral("UPDATE download_settings SET value='0' WHERE key='legacy_migration_pending'"), {});
    case MarkHistoryRead: {
        if (request.recordId.isEmpty() || request.completionId.isEmpty())
            return fail(result, QStringLiteral("Marking download history read requires a record and completion ID."));
        if (!st.read(QStringLiteral("SELECT c.metadata FROM download_history h JOIN download_copies c ON c.copy_id=h.copy_id "
                                    "WHERE h.record_id=? AND h.visible=1"),
                     {request.recordId}))
            return false;
        // With no visible history record there is nothing to mark, and the call still succeeds.
        if (!q.next())
            return true;
        QJsonObject metadata;
        // The parse result is ignored: damaged metadata leaves the object empty, its completion
        // reads empty and cannot equal the required non-empty id, so nothing is written.
        parseObject(q.value(0).toByteArray(), &metadata);
        // Only the copy's current completion can be marked read, so an id from an earlier download
        // cannot mark a newer one read.
        if (metadata.value(QStringLiteral("downloadCompletionId")).toString() != request.completionId)
            return true;
        return st.run(QStringLiteral("UPDATE download_history SET read_completion_id=? WHERE record_id=? AND visible=1"),
                      {request.completionId, request.recordId});
    }
    default:
        return fail(result, QStringLiteral("Unsupported download storage operation."));
    }
}
