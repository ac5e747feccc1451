// The recent-models list: upserts, queries, two-step removal with cross-process ownership.
#include "ResourceIndexRepository.h"

#include "ResourceIndexSql.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

using namespace ResourceIndexSql;

namespace {

// Shared projection for recent-model reads: one row per active recent entry of a Model resource,
// joined to its summary. Column positions are fixed here and read by index in readRecentRow, so
// adding, removing or reordering a column means changing both together. Entries in the
// PendingRemoval state are excluded, so a removal the user has started already hides the model.
const QString kRecentSelect = QStringLiteral(
    "SELECT recent_entries.recent_id, recent_entries.last_opened_at, resources.resource_id, resources.resource_kind, "
    "resources.resource_origin, resources.display_name, resources.data_type_id, resources.file_format, "
    "resources.size_bytes, resources.logical_locator, resources.normalized_locator_key, "
    "resources.cloud_account_scope_id, resources.cloud_resource_id, resources.cloud_version, resources.fingerprint, "
    "resources.availability, resources.thumbnail_key "
    "FROM recent_entries JOIN resources ON resources.resource_id = recent_entries.resource_id "
    "WHERE resources.resource_kind = 'Model' AND recent_entries.state = 'Active'");

// Newest first; recent_id breaks ties when two entries share the same last_opened_at text, so the
// order, and therefore which rows fall past the cap, stays stable between calls.
const QString kRecentOrder =
    QStringLiteral(" ORDER BY recent_entries.last_opened_at DESC, recent_entries.recent_id DESC");

// Maps one kRecentSelect row to a RecentResource by column index; the indexes must match the
// select list above.
ResourceIndexRepository::RecentResource readRecentRow(const QSqlQuery& q)
{
    ResourceIndexRepository::RecentResource r;
    r.recentId = q.value(0).toString();
    r.lastOpenedAt = parseTime(q.value(1).toString());
    r.resourceId = q.value(2).toString();
    r.resourceKind = q.value(3).toString();
    r.resourceOrigin = q.value(4).toString();
    r.displayName = pathText(q.value(5));
    r.dataTypeId = q.value(6).toString();
    r.fileFormat = q.value(7).toString();
    // A NULL size becomes -1 so callers can tell an unknown size from a real zero.
    r.sizeBytes = q.value(8).isNull() ? -1 : q.value(8).toLongLong();
    r.logicalLocator = pathText(q.value(9));
    // Reads the raw locator value a second time, because whether it may be lost is judged from the
    // stored value and not from the converted text.
    r.locatorMayBeLost = locatorMayBeLost(q.value(9));
    r.normalizedLocatorKey = pathText(q.value(10));
    r.cloudAccountScopeId = q.value(11).toString();
    r.cloudResourceId = q.value(12).toString();
    r.cloudVersion = q.value(13).toString();
    r.fingerprint = q.value(14).toString();
    r.availability = q.value(15).toString();
    r.thumbnailKey = q.value(16).toString();
    return r;
}

// False with the text of the first value that is blank after trimming.
bool requireText(std::initializer_list<std::pair<const QString&, const char*>> values, QString* error)
{
    // Values are checked in list order, so when several are blank the message of the earliest one
    // is reported.
    for (const auto& value : values) {
        if (value.first.trimmed().isEmpty()) {
            setError(error, QString::fromLatin1(value.second));
            return false;
        }
    }
    return true;
}

// Collects thumbnail keys to release: keys are trimmed, blank ones are dropped, and a key already
// in the list is not added again, so one key is reported once even when several rows or steps
// produce it.
void addReleasedKey(QStringList* keys, const QString& key)
{
    const QString trimmed = key.trimmed();
    if (!trimmed.isEmpty() && !keys->contains(trimmed))
        keys->append(trimmed);
}

// An empty origin means every origin; otherwise the clause adds an :origin placeholder that the
// caller must bind.
QString originFilter(const QString& origin)
{
    return origin.isEmpty() ? QString() : QStringLiteral(" AND resources.resource_origin = :origin");
}

// Matches resources with no recent_entries row in any state. A PendingRemoval entry still counts
// as a reference, so its resource and thumbnail survive until the entry itself is deleted.
const QString kUnreferenced = QStringLiteral(
    " AND NOT EXISTS (SELECT 1 FROM recent_entries WHERE recent_entries.resource_id = resources.resource_id)");

// Rows of (recent id, resource id) appended to `out`.
void readPairs(QSqlQuery& q, QList<ResourceIndexRepository::DisplacedEntry>* out)
{
    // Column 0 must be the recent id and column 1 the resource id, matching the order of
    // DisplacedEntry's initializer.
    while (q.next())
        out->append({q.value(0).toString(), q.value(1).toString()});
}

} // namespace

// Appends, without clearing, the thumbnail keys of Model resources that no recent entry refers to.
// Callers run it just before pruneUnreferenced inside the same transaction, because the prune
// deletes the rows these keys are read from.
bool ResourceIndexRepository::collectReleasedKeys(const QString& origin, QStringList* keys, const QString& context,
                                                  QString* error)
{
    QSqlQuery q(db());
    const QString sql = QStringLiteral("SELECT thumbnail_key FROM resources WHERE resource_kind = 'Model'")
        + originFilter(origin)
        + QStringLiteral(" AND thumbnail_key IS NOT NULL AND TRIM(thumbnail_key) <> ''") + kUnreferenced;
    // The :origin binding is passed only when originFilter put that placeholder into the
    // statement.
    if (origin.isEmpty() ? !run(q, sql, {}, context, error) : !run(q, sql, {{":origin", origin}}, context, error))
        return false;
    while (q.next())
        addReleasedKey(keys, q.value(0).toString());
    return true;
}

// Deletes Model summaries that no recent entry refers to, across all origins when origin is empty.
// Any thumbnail keys must be collected first with collectReleasedKeys.
bool ResourceIndexRepository::pruneUnreferenced(const QString& origin, const QString& context, QString* error)
{
    QSqlQuery q(db());
    const QString sql =
        QStringLiteral("DELETE FROM resources WHERE resource_kind = 'Model'") + originFilter(origin) + kUnreferenced;
    return origin.isEmpty() ? run(q, sql, {}, context, error) : run(q, sql, {{":origin", origin}}, context, error);
}

// Enforces the MaxRecentEntries cap on active entries. Rows beyond the cap are first read into
// `displaced`, which is appended to and not cleared, and then deleted with the same ordering, so
// the reported rows and the deleted rows are the same set.
bool ResourceIndexRepository::trimRecentEntries(QList<DisplacedEntry>* displaced, const QString& queryContext,
                                                const QString& trimContext, QString* error)
{
    // In SQLite, LIMIT -1 means no limit, so this suffix picks every active entry after the newest
    // MaxRecentEntries. With a cap of 20 and 23 active entries, the OFFSET skips 20 rows and the
    // three oldest are returned.
    const QString beyond = QStringLiteral(
        " FROM recent_entries JOIN resources ON resources.resource_id = recent_entries.resource_id "
        "WHERE resources.resource_kind = 'Model' AND recent_entries.state = 'Active'")
        + kRecentOrder + QStringLiteral(" LIMIT -1 OFFSET :max_count");
    QSqlQuery q(db());
    if (!run(q, QStringLiteral("SELECT recent_entries.recent_id, recent_entries.resource_id") + beyond,
             {{":max_count", MaxRecentEntries}}, queryContext, error))
        return false;
    const int before = displaced->size();
    readPairs(q, displaced);
    // The query is finished before `q` is reused for the DELETE.
    q.finish();
    // When nothing lies beyond the cap the DELETE is skipped entirely.
    if (displaced->size() == before)
        return true;
    // The subquery repeats the same filter, order and offset as the SELECT above. The two match
    // because both run inside the caller's transaction on the same connection.
    return run(q,
               QStringLiteral("DELETE FROM recent_entries WHERE recent_id IN (SELECT recent_entries.recent_id") + beyond
                   + QStringLiteral(")"),
               {{":max_count", MaxRecentEntries}}, trimContext, error);
}

// One recent entry per resource: the conflict target is resource_id. Reopening a known resource
// replaces its recent_id with the new one, refreshes last_opened_at, and brings a PendingRemoval
// entry back to Active.
bool ResourceIndexRepository::upsertRecentEntry(const QString& resourceId, const QString& recentId, const QString& now,
                                                const QString& context, QString* error)
{
    QSqlQuery q(db());
    // Clearing pending_removed_at on update keeps that column set only while an entry is pending
    // removal.
    return run(q,
               QStringLiteral("INSERT INTO recent_entries(recent_id, resource_id, last_opened_at, state, pending_removed_at) "
                              "VALUES(:recent_id, :resource_id, :last_opened_at, 'Active', NULL) "
                              "ON CONFLICT(resource_id) DO UPDATE SET recent_id = excluded.recent_id, "
                              "last_opened_at = excluded.last_opened_at, state = 'Active', pending_removed_at = NULL"),
               {{":recent_id", recentId}, {":resource_id", resourceId}, {":last_opened_at", now}}, context, error);
}

// Shared tail of both upsert paths, run inside their open transaction: trim to the cap, release
// and prune the summaries that this leaves unreferenced, re-read the new entry, then commit.
// displaced and released are taken by value and then copied into the result. Any failure returns
// before the commit.
bool ResourceIndexRepository::finishRecentUpsert(Transaction& transaction, const QString& resourceId,
                                                 const QString& recentId, QList<DisplacedEntry> displaced,
                                                 QStringList released, const UpsertTexts& texts,
                                                 RecentUpsertResult* result, QString* error)
{
    // Collection and pruning cover every origin, because trimming or alias removal can orphan a
    // resource of any origin. Collection runs before pruning because the prune deletes the rows
    // whose keys are read.
    if (!trimRecentEntries(&displaced, texts.trimQuery, texts.trim, error)
        || !collectReleasedKeys(QString(), &released, texts.collect, error)
        || !pruneUnreferenced(QString(), texts.prune, error))
        return false;
    // The entry is re-read before the commit so the result holds stored values, such as a size or
    // thumbnail the upsert kept from the existing row. Not finding it can happen if trimming
    // dropped it.
    RecentResource committed;
    bool found = false;
    if (!queryRecentResource(resourceId, recentId, &committed, &found, error))
        return false;
    if (!found) {
        setError(error, texts.notFound);
        return false;
    }
    // The result is filled only after a successful commit, so callers never see displaced or
    // released keys from a rolled-back change.
    if (!transaction.commit(texts.commit, error))
        return false;
    if (result)
        *result = {resourceId, recentId, displaced, released, committed};
    return true;
}

// Runs `sql`, which must bind :value and select fingerprint then thumbnail_key. If a previous row
// exists and its fingerprint differs from the incoming one, that row's thumbnail key is queued for
// release. NULL and empty fingerprints both read as empty text, matching the IFNULL(..., '') test
// the upserts use to clear thumbnail_key, so the key released here is the one the upsert then
// clears.
bool ResourceIndexRepository::releaseChangedThumbnail(const QString& sql, const QVariant& value,
                                                      const QString& fingerprint, QStringList* released,
                                                      const QString& context, QString* error)
{
    QSqlQuery q(db());
    if (!run(q, sql, {{":value", value}}, context, error))
        return false;
    // No previous row, or an unchanged fingerprint, releases nothing; a NULL thumbnail key becomes
    // empty text and addReleasedKey drops it.
    if (q.next() && q.value(0).toString() != fingerprint)
        addReleasedKey(released, q.value(1).toString());
    return true;
}

// Records that a local file model was opened. It upserts the summary keyed by normalized locator
// key and upserts its recent entry. It then removes the recent entry named by the replacement
// identity and any entries on other resources under legacy locator keys, reporting them as
// displaced, and finishes through finishRecentUpsert. The result is reset first, so it stays empty
// on every failure.
bool ResourceIndexRepository::upsertLocalRecent(const LocalModelSummary& s, RecentUpsertResult* result, QString* error)
{
    if (result)
        *result = RecentUpsertResult();
    if (!requireText({{s.logicalLocator, "Local model logical locator is empty."},
                      {s.normalizedLocatorKey, "Local model normalized locator key is empty."},
                      {s.displayName, "Local model display name is empty."}},
                     error))
        return false;
    // The replacement resource id and recent id must be given together or not at all; one without
    // the other is rejected.
    if (s.replacedResourceId.trimmed().isEmpty() != s.replacedRecentId.trimmed().isEmpty()) {
        setError(error, QStringLiteral("Local recent replacement identity is incomplete."));
        return false;
    }
    if (!checkReady(error))
        return false;

    Transaction transaction(db());
    if (!transaction.begin(QStringLiteral("Failed to start ResourceIndex recent transaction: %1"), error))
        return false;
    const QString now = nowText();
    // Used only when the locator key is new; on conflict the existing resource_id is kept, which
    // is why the id is read back after the upsert.
    const QString candidateId = newId();
    // Every open gets a fresh recent id, even when the resource already had an entry.
    const QString recentId = newId();
    QStringList released;
    QList<DisplacedEntry> displaced;
    QSqlQuery q(db());

    // Must run before the upsert below, which overwrites the fingerprint this step compares
    // against.
    if (!releaseChangedThumbnail(QStringLiteral("SELECT fingerprint, thumbnail_key FROM resources "
                                                "WHERE resource_origin = 'Local' AND normalized_locator_key = :value"),
                                 pathValue(s.normalizedLocatorKey), s.fingerprint, &released,
                                 QStringLiteral("Failed to query previous local thumbnail metadata"), error))
        return false;

    // Conflict target is the partial unique index on (origin, locator key) for Local rows. On
    // update, a stored size above zero is kept when the fingerprint is unchanged. For example,
    // stored 4096 with the same fingerprint stays 4096 even if the incoming size is NULL, while a
    // changed fingerprint takes the incoming size and clears thumbnail_key.
    if (!run(q,
             QStringLiteral(
                 "INSERT INTO resources(resource_id, resource_kind, resource_origin, logical_locator, "
                 "normalized_locator_key, cloud_account_scope_id, cloud_resource_id, display_name, data_type_id, "
                 "file_format, size_bytes, fingerprint, availability, thumbnail_key, cloud_version, updated_at) "
                 "VALUES(:resource_id, 'Model', 'Local', :logical_locator, :key, NULL, NULL, :display_name, "
                 ":data_type_id, :file_format, :size_bytes, :fingerprint, 'Available', NULL, NULL, :updated_at) "
                 "ON CONFLICT(resource_origin, normalized_locator_key) "
                 "WHERE resource_origin = 'Local' AND normalized_locator_key IS NOT NULL DO UPDATE SET "
                 "logical_locator = excluded.logical_locator, display_name = excluded.display_name, "
                 "data_type_id = excluded.data_type_id, file_format = excluded.file_format, "
                 "size_bytes = CASE WHEN IFNULL(resources.fingerprint, '') = IFNULL(excluded.fingerprint, '') "
                 "AND resources.size_bytes > 0 THEN resources.size_bytes ELSE excluded.size_bytes END, "
                 "thumbnail_key = CASE WHEN IFNULL(resources.fingerprint, '') = IFNULL(excluded.fingerprint, '') "
                 "THEN resources.thumbnail_key ELSE NULL END, "
                 "fingerprint = excluded.fingerprint, availability = excluded.availability, "
                 "updated_at = excluded.updated_at"),
             {{":resource_id", candidateId},
              {":logical_locator", locatorValue(s.logicalLocator)},
              {":key", pathValue(s.normalizedLocatorKey)},
              {":display_name", pathValue(s.displayName)},
              {":data_type_id", textOrNull(s.dataTypeId)},
              {":file_format", textOrNull(s.fileFormat)},
              {":size_bytes", sizeOrNull(s.sizeBytes)},
              {":fingerprint", textOrNull(s.fingerprint)},
              {":updated_at", now}},
             QStringLiteral("Failed to upsert local resource summary"), error))
        return false;

    // Resolves the row's actual resource_id, which is candidateId only if the insert created a new
    // row.
    if (!run(q, QStringLiteral("SELECT resource_id FROM resources WHERE resource_origin = 'Local' AND normalized_locator_key = :key"),
             {{":key", pathValue(s.normalizedLocatorKey)}}, QStringLiteral("Failed to query local resource id"), error))
        return false;
    if (!q.next()) {
        setError(error, QStringLiteral("Local resource id was not found after upsert."));
        return false;
    }
    const QString resourceId = q.value(0).toString();
    // Finished so `q` can be reused, since later statements share it.
    q.finish();

    // Must follow the resource upsert so the recent entry refers to the resolved resource_id, not
    // to an unused candidate id.
    if (!upsertRecentEntry(resourceId, recentId, now, QStringLiteral("Failed to upsert recent entry"), error))
        return false;

    // The trimmed identity is used for the comparison and bindings; a replacement that resolves to
    // the same resource is skipped, because upsertRecentEntry has already refreshed that entry.
    const QString replacedResourceId = s.replacedResourceId.trimmed();
    if (!replacedResourceId.isEmpty() && replacedResourceId != resourceId) {
        const std::initializer_list<Binding> ids = {{":resource_id", replacedResourceId},
                                                    {":recent_id", s.replacedRecentId.trimmed()}};
        // Both ids must match, so a stale replacement identity whose recent id has since changed
        // displaces nothing. The entry's state is not checked, so a pending entry is removed too.
        if (!run(q, QStringLiteral("SELECT recent_id, resource_id FROM recent_entries WHERE resource_id = :resource_id AND recent_id = :recent_id"),
                 ids, QStringLiteral("Failed to query relocated recent entry"), error))
            return false;
        readPairs(q, &displaced);
        q.finish();
        // Removing the entry can leave the old resource unreferenced; finishRecentUpsert prunes it
        // and releases its thumbnail.
        if (!run(q, QStringLiteral("DELETE FROM recent_entries WHERE resource_id = :resource_id AND recent_id = :recent_id"), ids,
                 QStringLiteral("Failed to replace relocated recent entry"), error))
            return false;
    }

    // The alias test below compares exact text, so an alias that differs from ownKey only by
    // whitespace is still treated as another key.
    const QString& ownKey = s.normalizedLocatorKey;
    for (const QString& alias : s.legacyLocatorKeys) {
        // Blank aliases and the model's own key are skipped; the `resource_id <>` condition also
        // protects the current resource if an alias maps to it.
        if (alias.trimmed().isEmpty() || alias == ownKey)
            continue;
        const std::initializer_list<Binding> aliasBindings = {{":alias", pathValue(alias)}, {":resource_id", resourceId}};
        if (!run(q,
                 QStringLiteral("SELECT recent_entries.recent_id, recent_entries.resource_id FROM recent_entries "
                                "JOIN resources ON resources.resource_id = recent_entries.resource_id "
                                "WHERE resources.resource_origin = 'Local' AND resources.normalized_locator_key = :alias "
                                "AND resources.resource_id <> :resource_id"),
                 aliasBindings, QStringLiteral("Failed to query legacy recent alias"), error))
            return false;
        const int before = displaced.size();
        readPairs(q, &displaced);
        q.finish();
        // The DELETE runs only when the SELECT found entries, and it uses the same alias and
        // resource conditions so the deleted set matches what was reported as displaced.
        if (displaced.size() != before
            && !run(q,
                    QStringLiteral("DELETE FROM recent_entries WHERE resource_id IN (SELECT resource_id FROM resources "
                                   "WHERE resource_origin = 'Local' AND normalized_locator_key = :alias "
                                   "AND resource_id <> :resource_id)"),
                    aliasBindings, QStringLiteral("Failed to remove legacy recent alias"), error))
            return false;
    }

    // Context strings are given in the order UpsertTexts declares them: trim query, trim, collect,
    // prune, not found, commit.
    return finishRecentUpsert(transaction, resourceId, recentId, displaced, released,
                              {QStringLiteral("Failed to query trimmed recent models"), QStringLiteral("Failed to trim recent models"),
                               QStringLiteral("Failed to collect trimmed recent thumbnail keys"),
                               QStringLiteral("Failed to prune trimmed recent resource summaries"),
                               QStringLiteral("Committed local recent resource was not found."),
                               QStringLiteral("Failed to commit ResourceIndex recent transaction: %1")},
                              result, error);
}

// Records that a locally materialized cloud model was opened. The resource id is derived from the
// cloud identity, so the same scope, resource and version always update one row. The
// materialization row is upserted beside the summary, then the recent entry, and the call finishes
// through finishRecentUpsert. There are no replacement or alias steps here, so displaced entries
// can come only from trimming.
bool ResourceIndexRepository::upsertVespiraLocalRecent(const VespiraLocalModelSummary& s, RecentUpsertResult* result,
                                                       QString* error)
{
    if (result)
        *result = RecentUpsertResult();
    // The three cloud identity fields share one message, so a blank in any of them reports the
    // same text.
    const char* const incomplete = "Vespira local model cloud identity is incomplete.";
    if (!requireText({{s.logicalLocator, "Vespira local model logical locator is empty."},
                      {s.normalizedLocatorKey, "Vespira local model normalized locator key is empty."},
                      {s.cloudAccountScopeId, incomplete},
                      {s.cloudResourceId, incomplete},
                      {s.cloudVersion, incomplete},
                      {s.displayName, "Vespira local model display name is empty."}},
                     error))
        return false;
    if (!checkReady(error))
        return false;

    Transaction transaction(db());
    if (!transaction.begin(QStringLiteral("Failed to start ResourceIndex Vespira local recent transaction: %1"), error))
        return false;
    const QString now = nowText();
    // Computed before the transaction's reads because both the thumbnail check and the upsert look
    // up by this id rather than by locator key.
    const QString resourceId = vespiraLocalResourceId(s.cloudAccountScopeId, s.cloudResourceId, s.cloudVersion);
    const QString recentId = newId();
    QStringList released;
    QList<DisplacedEntry> displaced;
    QSqlQuery q(db());

    // Looked up by resource id; a new cloud version yields a different id, so it finds no previous
    // row and releases nothing.
    if (!releaseChangedThumbnail(QStringLiteral("SELECT fingerprint, thumbnail_key FROM resources WHERE resource_id = :value"),
                                 resourceId, s.fingerprint, &released,
                                 QStringLiteral("Failed to query previous Vespira thumbnail metadata"), error))
        return false;

    // Unlike the local path, the stored size is kept when the cloud version is unchanged (IS
    // treats two NULLs as equal) and the stored size is above zero. The thumbnail still follows
    // the fingerprint, as in the local upsert.
    if (!run(q,
             QStringLiteral(
                 "INSERT INTO resources(resource_id, resource_kind, resource_origin, logical_locator, "
                 "normalized_locator_key, cloud_account_scope_id, cloud_resource_id, display_name, data_type_id, "
                 "file_format, size_bytes, fingerprint, availability, thumbnail_key, cloud_version, updated_at) "
                 "VALUES(:resource_id, 'Model', 'VespiraLocal', :logical_locator, :key, :scope, :cloud_resource_id, "
                 ":display_name, :data_type_id, :file_format, :size_bytes, :fingerprint, 'Available', NULL, "
                 ":cloud_version, :updated_at) "
                 "ON CONFLICT(resource_id) DO UPDATE SET resource_origin = excluded.resource_origin, "
                 "logical_locator = excluded.logical_locator, normalized_locator_key = excluded.normalized_locator_key, "
                 "cloud_account_scope_id = excluded.cloud_account_scope_id, "
                 "cloud_resource_id = excluded.cloud_resource_id, display_name = excluded.display_name, "
                 "data_type_id = excluded.data_type_id, file_format = excluded.file_format, "
                 "size_bytes = CASE WHEN resources.cloud_version IS excluded.cloud_version AND resources.size_bytes > 0 "
                 "THEN resources.size_bytes ELSE excluded.size_bytes END, "
                 "thumbnail_key = CASE WHEN IFNULL(resources.fingerprint, '') = IFNULL(excluded.fingerprint, '') "
                 "THEN resources.thumbnail_key ELSE NULL END, "
                 "fingerprint = excluded.fingerprint, availability = excluded.availability, "
                 "cloud_version = excluded.cloud_version, updated_at = excluded.updated_at"),
             {{":resource_id", resourceId},
              {":logical_locator", locatorValue(s.logicalLocator)},
              {":key", pathValue(s.normalizedLocatorKey)},
              {":scope", s.cloudAccountScopeId},
              {":cloud_resource_id", s.cloudResourceId},
              {":display_name", pathValue(s.displayName)},
              {":data_type_id", textOrNull(s.dataTypeId)},
              {":file_format", textOrNull(s.fileFormat)},
              {":size_bytes", sizeOrNull(s.sizeBytes)},
              {":fingerprint", textOrNull(s.fingerprint)},
              {":cloud_version", s.cloudVersion},
              {":updated_at", now}},
             QStringLiteral("Failed to upsert Vespira local resource summary"), error))
        return false;

    // One materialization per (scope, resource, version). The stored size is kept when the
    // checksum is unchanged and the stored size is above zero; the checksum column receives the
    // summary fingerprint and local_path receives the logical locator.
    if (!run(q,
             QStringLiteral(
                 "INSERT INTO cloud_materializations(account_scope_id, cloud_resource_id, cloud_version, local_path, "
                 "state, size_bytes, checksum, updated_at) "
                 "VALUES(:scope, :cloud_resource_id, :cloud_version, :local_path, 'Available', :size_bytes, :checksum, "
                 ":updated_at) "
                 "ON CONFLICT(account_scope_id, cloud_resource_id, cloud_version) DO UPDATE SET "
                 "local_path = excluded.local_path, state = excluded.state, "
                 "size_bytes = CASE WHEN IFNULL(cloud_materializations.checksum, '') = IFNULL(excluded.checksum, '') "
                 "AND cloud_materializations.size_bytes > 0 THEN cloud_materializations.size_bytes "
                 "ELSE excluded.size_bytes END, "
                 "checksum = excluded.checksum, updated_at = excluded.updated_at"),
             {{":scope", s.cloudAccountScopeId},
              {":cloud_resource_id", s.cloudResourceId},
              {":cloud_version", s.cloudVersion},
              {":local_path", pathValue(s.logicalLocator)},
              {":size_bytes", sizeOrNull(s.sizeBytes)},
              {":checksum", textOrNull(s.fingerprint)},
              {":updated_at", now}},
             QStringLiteral("Failed to upsert Vespira materialization summary"), error))
        return false;

    // Runs after the resource upsert so the recent entry refers to an existing resource row.
    if (!upsertRecentEntry(resourceId, recentId, now, QStringLiteral("Failed to upsert Vespira local recent entry"), error))
        return false;
    // displaced and released start empty except for a thumbnail key released by the fingerprint
    // check.
    return finishRecentUpsert(transaction, resourceId, recentId, displaced, released,
                              {QStringLiteral("Failed to query trimmed Vespira local recent models"),
                               QStringLiteral("Failed to trim Vespira local recent models"),
                               QStringLiteral("Failed to collect trimmed Vespira thumbnail keys"),
                               QStringLiteral("Failed to prune trimmed Vespira resource summaries"),
                               QStringLiteral("Committed Vespira recent resource was not found."),
                               QStringLiteral("Failed to commit ResourceIndex Vespira local recent transaction: %1")},
                              result, error);
}

// Returns at most MaxRecentEntries active Model entries, newest first. On failure the list is
// empty and the error is set, so an empty result alone does not mean there are no recent models.
QList<ResourceIndexRepository::RecentResource> ResourceIndexRepository::queryRecentResources(QString* error)
{
    QList<RecentResource> list;
    if (!checkReady(error))
        return list;
    QSqlQuery q(db());
    if (!run(q, kRecentSelect + kRecentOrder + QStringLiteral(" LIMIT :limit"), {{":limit", MaxRecentEntries}},
             QStringLiteral("Failed to query recent models"), error))
        return list;
    // reserve is only a capacity hint; the list holds just the rows returned.
    list.reserve(MaxRecentEntries);
    while (q.next())
        list.append(readRecentRow(q));
    return list;
}

// Reads one active recent entry by its resource id and recent id pair. A missing match is not an
// error: the call returns true with found false and a default recent.
bool ResourceIndexRepository::queryRecentResource(const QString& resourceId, const QString& recentId,
                                                  RecentResource* recent, bool* found, QString* error)
{
    if (recent)
        *recent = RecentResource();
    if (found)
        *found = false;
    const QString rid = resourceId.trimmed();
    const QString cid = recentId.trimmed();
    // Both ids are trimmed before binding; a blank either way is an error, not a miss.
    if (rid.isEmpty() || cid.isEmpty()) {
        setError(error, QStringLiteral("Recent model identity is incomplete."));
        return false;
    }
    if (!checkReady(error))
        return false;
    QSqlQuery q(db());
    if (!run(q,
             kRecentSelect
                 + QStringLiteral(" AND resources.resource_id = :resource_id AND recent_entries.recent_id = :recent_id LIMIT 1"),
             {{":resource_id", rid}, {":recent_id", cid}}, QStringLiteral("Failed to query recent model"), error))
        return false;
    // LIMIT 1 with both ids bound means at most one row is read.
    if (q.next()) {
        if (recent)
            *recent = readRecentRow(q);
        if (found)
            *found = true;
    }
    return true;
}

bool ResourceIndexRepository::readDataVersion(int* version, QString* error)
{
    if (!version) {
        setError(error, QStringLiteral("ResourceIndex data version output is null."));
        return false;
    }
    *version = 0;
    if (!checkReady(error))
        return false;
    QSqlQuery q(db());
    if (!q.exec(QStringLiteral("PRAGMA data_version")) || !q.next()) {
        setError(error, QStringLiteral("Failed to read ResourceIndex data version: %1").arg(errorText(q.lastError())));
        return false;
    }
    *version = q.value(0).toInt();
    return true;
}

// The lock directory sits beside the database file with a fixed suffix, so every process using the
// same database resolves the same directory.
QString ResourceIndexRepository::removalLockDirPath() const
{
    const QFileInfo info(m_databasePath);
    const QString canonical = info.canonicalFilePath();
    // canonicalFilePath is empty when the file does not exist, so the absolute path is used then.
    return (canonical.isEmpty() ? info.absoluteFilePath() : canonical) + QStringLiteral(".recent-removals");
}

// Takes cross-process ownership of one recent id's removal through a lock file. A lock this
// repository already holds in m_heldRemovalLocks is returned as is. Otherwise a new lock is tried
// without waiting and is not cached here; callers decide whether to keep it. A null result with
// heldElsewhere true means another holder has it; null with heldElsewhere false is a failure
// described in `error`.
std::shared_ptr<QLockFile> ResourceIndexRepository::acquireRecentRemovalOwnership(const QString& recentId,
                                                                                   bool* heldElsewhere, QString* error)
{
    if (heldElsewhere)
        *heldElsewhere = false;
    const QString key = recentId.trimmed();
    // The map key is the trimmed id, so ids differing only by surrounding whitespace share one
    // lock.
    const auto held = m_heldRemovalLocks.constFind(key);
    if (held != m_heldRemovalLocks.constEnd())
        return held.value();
    const QString folder = removalLockDirPath();
    if (!QDir().mkpath(folder)) {
        setError(error, QStringLiteral("Failed to create recent removal ownership directory."));
        return nullptr;
    }
    // The lock file name is the SHA-256 hex of the id, giving a fixed-length name built only from
    // hex characters whatever the id contains.
    const QByteArray digest = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex();
    auto lock = std::make_shared<QLockFile>(folder + QLatin1Char('/') + QString::fromLatin1(digest) + QStringLiteral(".lock"));
    // A stale time of zero turns off age-based staleness, so a long-running removal is not taken
    // over just because it is old.
    lock->setStaleLockTime(0);
    // A zero timeout makes the attempt fail at once instead of blocking while another process
    // holds the lock.
    if (lock->tryLock(0))
        return lock;
    // LockFailedError is the normal result when another holder has the lock; it is reported as
    // held elsewhere, not as an error.
    if (lock->error() == QLockFile::LockFailedError) {
        if (heldElsewhere)
            *heldElsewhere = true;
        return nullptr;
    }
    // Other lock errors are reported by their numeric QLockFile::LockError code.
    setError(error, QStringLiteral("Failed to acquire recent removal ownership lock (%1).").arg(int(lock->error())));
    return nullptr;
}

namespace {

// Both removal ids must be non-blank; the resource id is checked first.
bool checkRemovalIdentity(const QString& resourceId, const QString& recentId, QString* error)
{
    return requireText({{resourceId, "Recent resource id is empty."}, {recentId, "Recent id is empty."}}, error);
}

} // namespace

// Succeeds whether this repository takes the lock or another process holds it. Callers must check
// `*lock`: null after a true return means another process owns the removal and they must not touch
// it. The lock error is passed on only on real failure.
bool ResourceIndexRepository::ownRemoval(const QString& recentId, std::shared_ptr<QLockFile>* lock, QString* error)
{
    bool elsewhere = false;
    QString lockError;
    *lock = acquireRecentRemovalOwnership(recentId, &elsewhere, &lockError);
    if (*lock || elsewhere)
        return true;
    setError(error, lockError);
    return false;
}

// First step of a two-step removal: moves an Active entry to PendingRemoval and keeps the lock in
// m_heldRemovalLocks while it stays pending. Holding the lock makes other processes skip this
// entry in finalizePendingRecentRemovals, so the user can still restore it. `changed` is true only
// when a row was marked.
bool ResourceIndexRepository::markRecentRemovalPending(const QString& resourceId, const QString& recentId, bool* changed,
                                                       QString* error)
{
    if (changed)
        *changed = false;
    if (!checkRemovalIdentity(resourceId, recentId, error) || !checkReady(error))
        return false;
    std::shared_ptr<QLockFile> lock;
    // Ownership is taken before the UPDATE so two processes cannot both mark and own the same
    // entry.
    if (!ownRemoval(recentId, &lock, error))
        return false;
    if (!lock)
        return true; // another running process owns this removal
    QSqlQuery q(db());
    // The state condition makes a repeat call on an already pending entry change nothing.
    if (!run(q,
             QStringLiteral("UPDATE recent_entries SET state = 'PendingRemoval', pending_removed_at = :now "
                            "WHERE resource_id = :resource_id AND recent_id = :recent_id AND state = 'Active'"),
             {{":now", nowText()}, {":resource_id", resourceId}, {":recent_id", recentId.trimmed()}},
             QStringLiteral("Failed to mark recent removal pending"), error))
        return false;
    // When no row was marked, the lock is not cached and is released once `lock` goes out of
    // scope.
    const bool marked = q.numRowsAffected() > 0;
    if (marked)
        m_heldRemovalLocks.insert(recentId.trimmed(), lock);
    if (changed)
        *changed = marked;
    return true;
}

// Undo for markRecentRemovalPending: moves a PendingRemoval entry back to Active inside a
// transaction and reports the restored row. An invalid lastOpenedAt is replaced by the current
// time.
bool ResourceIndexRepository::restorePendingRecentRemoval(const QString& resourceId, const QString& recentId,
                                                          const QDateTime& lastOpenedAt, RecentRestoreResult* result,
                                                          QString* error)
{
    if (result)
        *result = RecentRestoreResult();
    if (!checkRemovalIdentity(resourceId, recentId, error) || !checkReady(error))
        return false;
    std::shared_ptr<QLockFile> lock;
    if (!ownRemoval(recentId, &lock, error))
        return false;
    if (!lock)
        return true; // another running process owns this removal
    Transaction transaction(db());
    if (!transaction.begin(QStringLiteral("Failed to start ResourceIndex recent restore transaction: %1"), error))
        return false;
    const QString key = recentId.trimmed();
    QSqlQuery q(db());
    // Only a pending entry is restored; an Active or missing entry leaves restored false and the
    // call still succeeds.
    if (!run(q,
             QStringLiteral("UPDATE recent_entries SET state = 'Active', pending_removed_at = NULL, last_opened_at = :time "
                            "WHERE resource_id = :resource_id AND recent_id = :recent_id AND state = 'PendingRemoval'"),
             {{":time", lastOpenedAt.isValid() ? timeText(lastOpenedAt) : nowText()},
              {":resource_id", resourceId},
              {":recent_id", key}},
             QStringLiteral("Failed to restore pending recent removal"), error))
        return false;
    RecentRestoreResult restored;
    restored.restored = q.numRowsAffected() > 0;
    // The restored row is re-read inside the transaction so the result matches what will be
    // committed.
    if (restored.restored) {
        bool found = false;
        if (!queryRecentResource(resourceId, key, &restored.recent, &found, error))
            return false;
        if (!found) {
            setError(error, QStringLiteral("Restored recent resource was not found."));
            return false;
        }
    }
    // Any failure above returns before this commit and before the cached lock is dropped, so
    // ownership stays with this repository.
    if (!transaction.commit(QStringLiteral("Failed to commit ResourceIndex recent restore transaction: %1"), error))
        return false;
    // After the commit the cached lock is dropped, whether or not a row changed; the local `lock`
    // keeps it until this returns.
    m_heldRemovalLocks.remove(key);
    if (result)
        *result = restored;
    return true;
}

// Second step of a two-step removal: deletes a PendingRemoval entry, then prunes its resource if
// nothing else refers to it and releases its thumbnail key. The result is reset first and filled
// only after a successful commit.
bool ResourceIndexRepository::finalizeRecentRemoval(const QString& resourceId, const QString& recentId,
                                                    RecentRemovalFinalization* result, QString* error)
{
    if (result)
        *result = RecentRemovalFinalization();
    // Only the resource id is required here; a blank recent id is looked up below.
    if (resourceId.trimmed().isEmpty()) {
        setError(error, QStringLiteral("Recent resource id is empty."));
        return false;
    }
    if (!checkReady(error))
        return false;
    Transaction transaction(db());
    if (!transaction.begin(QStringLiteral("Failed to start ResourceIndex recent removal transaction: %1"), error))
        return false;
    QSqlQuery q(db());
    QString key = recentId.trimmed();
    // With no recent id given, the entry's id is read by resource id in any state. If the resource
    // has no entry, the empty transaction is committed and the call succeeds with nothing removed.
    if (key.isEmpty()) {
        if (!run(q, QStringLiteral("SELECT recent_id FROM recent_entries WHERE resource_id = :resource_id"),
                 {{":resource_id", resourceId}}, QStringLiteral("Failed to query pending recent identity"), error))
            return false;
        if (!q.next())
            return transaction.commit(QStringLiteral("Failed to commit ResourceIndex recent removal transaction: %1"), error);
        key = q.value(0).toString().trimmed();
        q.finish();
    }
    // Ownership is taken after the lookup because the lock is keyed by the recent id.
    std::shared_ptr<QLockFile> lock;
    if (!ownRemoval(key, &lock, error))
        return false;
    if (!lock)
        return true; // another running process owns this removal
    // Dropping the cached entry first means this repository no longer treats the removal as in
    // flight once the call returns, even if a later step fails.
    m_heldRemovalLocks.remove(key); // `lock` keeps it locked until this returns

    RecentRemovalFinalization done;
    // The state condition means an entry that was restored, or was never marked, is left alone and
    // recentRemoved stays false.
    if (!run(q,
             QStringLiteral("DELETE FROM recent_entries WHERE resource_id = :resource_id AND recent_id = :recent_id "
                            "AND state = :state"),
             {{":resource_id", resourceId}, {":recent_id", key}, {":state", statePendingRemoval()}},
             QStringLiteral("Failed to finalize recent removal"), error))
        return false;
    done.recentRemoved = q.numRowsAffected() > 0;
    // Resource cleanup happens only when an entry was actually deleted, and only for this one
    // resource.
    if (done.recentRemoved) {
        // Shared filter for the key read and the delete, so the thumbnail key is collected only
        // from a row that the delete will then remove.
        const QString unreferenced = QStringLiteral(" WHERE resource_id = :resource_id AND resource_kind = 'Model'") + kUnreferenced;
        if (!run(q,
                 QStringLiteral("SELECT thumbnail_key FROM resources") + unreferenced
                     + QStringLiteral(" AND thumbnail_key IS NOT NULL AND TRIM(thumbnail_key) <> ''"),
                 {{":resource_id", resourceId}}, QStringLiteral("Failed to collect finalized recent thumbnail key"), error))
            return false;
        while (q.next())
            addReleasedKey(&done.releasedThumbnailKeys, q.value(0).toString());
        q.finish();
        // resourceRemoved is false when another recent entry still refers to the resource.
        if (!run(q, QStringLiteral("DELETE FROM resources") + unreferenced, {{":resource_id", resourceId}},
                 QStringLiteral("Failed to prune unreferenced resource summary"), error))
            return false;
        done.resourceRemoved = q.numRowsAffected() > 0;
    }
    if (!transaction.commit(QStringLiteral("Failed to commit ResourceIndex recent removal transaction: %1"), error))
        return false;
    if (result)
        *result = done;
    return true;
}

// Cleans up pending removals left by any process, such as one that exited before finalizing. It
// skips entries this repository still holds and entries another process has locked, deletes the
// rest, and then prunes every unreferenced Model summary. The released keys output is cleared
// first and filled only after the commit.
bool ResourceIndexRepository::finalizePendingRecentRemovals(QStringList* releasedThumbnailKeys, QString* error)
{
    if (releasedThumbnailKeys)
        releasedThumbnailKeys->clear();
    if (!checkReady(error))
        return false;
    // The pending ids are read in their own scope so that query is done before the locks and
    // transaction below.
    QStringList pending;
    {
        QSqlQuery q(db());
        if (!run(q, QStringLiteral("SELECT recent_id FROM recent_entries WHERE state = :state"),
                 {{":state", statePendingRemoval()}}, QStringLiteral("Failed to query pending removal owners"), error))
            return false;
        while (q.next())
            pending << q.value(0).toString();
    }
    // Locks taken here are kept until the function returns, covering the deletes and the commit.
    QHash<QString, std::shared_ptr<QLockFile>> locked; // released when this returns
    for (const QString& recentId : pending) {
        // Entries this repository marked itself are still open to restore, so they are not
        // finalized.
        if (m_heldRemovalLocks.contains(recentId.trimmed()))
            continue;
        bool elsewhere = false;
        QString lockError;
        std::shared_ptr<QLockFile> lock = acquireRecentRemovalOwnership(recentId, &elsewhere, &lockError);
        if (lock) {
            locked.insert(recentId, lock);
        } else if (!elsewhere) {
            setError(error, lockError);
            return false;
        }
    }
    // All locks are taken before the transaction begins, so no write starts until ownership is
    // settled.
    Transaction transaction(db());
    if (!transaction.begin(QStringLiteral("Failed to start ResourceIndex pending removal cleanup: %1"), error))
        return false;
    QSqlQuery q(db());
    for (auto it = locked.cbegin(); it != locked.cend(); ++it) {
        if (!run(q, QStringLiteral("DELETE FROM recent_entries WHERE recent_id = :recent_id AND state = :state"),
                 {{":recent_id", it.key()}, {":state", statePendingRemoval()}},
                 QStringLiteral("Failed to finalize pending removals"), error))
            return false;
    }
    // Collecting and pruning cover all origins and all unreferenced Model summaries, not only the
    // resources of the entries deleted above.
    QStringList released;
    if (!collectReleasedKeys(QString(), &released, QStringLiteral("Failed to collect pending removal thumbnail keys"), error)
        || !pruneUnreferenced(QString(), QStringLiteral("Failed to prune pending removal summaries"), error))
        return false;
    if (!transaction.commit(QStringLiteral("Failed to commit ResourceIndex pending removal cleanup: %1"), error))
        return false;
    if (releasedThumbnailKeys)
        *releasedThumbnailKeys = released;
    return true;
}

// Drops the active recent entry (resourceId, recentId) when another Local resource with the given
// locator key already has an active entry. The dropped pair is reported as displaced, and Local
// summaries it leaves unreferenced are pruned with their thumbnail keys released. All outputs are
// cleared first and filled only after the commit.
bool ResourceIndexRepository::replaceRecentWithExistingLocalResource(const QString& normalizedLocatorKey,
                                                                     const QString& resourceId, const QString& recentId,
                                                                     QList<DisplacedEntry>* displacedEntries,
                                                                     QStringList* releasedThumbnailKeys, bool* changed,
                                                                     QString* error)
{
    if (displacedEntries)
        displacedEntries->clear();
    if (releasedThumbnailKeys)
        releasedThumbnailKeys->clear();
    if (changed)
        *changed = false;
    const QString& key = normalizedLocatorKey;
    const QString rid = resourceId.trimmed();
    const QString cid = recentId.trimmed();
    // The locator key is only checked for blanks; it is bound below untrimmed, while the two ids
    // are bound trimmed.
    if (key.trimmed().isEmpty() || rid.isEmpty() || cid.isEmpty()) {
        setError(error, QStringLiteral("Existing local recent replacement identity is incomplete."));
        return false;
    }
    if (!checkReady(error))
        return false;
    Transaction transaction(db());
    if (!transaction.begin(QStringLiteral("Failed to start existing local recent replacement: %1"), error))
        return false;
    QSqlQuery q(db());
    // Looks for an active Local entry at the target key; LIMIT 1 takes at most one of them.
    if (!run(q,
             QStringLiteral("SELECT resources.resource_id FROM resources "
                            "JOIN recent_entries ON recent_entries.resource_id = resources.resource_id "
                            "WHERE resources.resource_origin = 'Local' AND resources.normalized_locator_key = :key "
                            "AND recent_entries.state = 'Active' LIMIT 1"),
             {{":key", pathValue(key)}}, QStringLiteral("Failed to query existing local recent destination"), error))
        return false;
    const QString destination = q.next() ? q.value(0).toString() : QString();
    q.finish();
    // With no destination, or when the destination is this same resource, nothing needs replacing;
    // the empty transaction is committed and changed stays false.
    if (destination.isEmpty() || destination == rid)
        return transaction.commit(QStringLiteral("Failed to commit empty local recent replacement: %1"), error);

    // Only an Active entry is removed, so a pending entry is left for the two-step removal.
    if (!run(q,
             QStringLiteral("DELETE FROM recent_entries WHERE resource_id = :resource_id AND recent_id = :recent_id "
                            "AND state = 'Active'"),
             {{":resource_id", rid}, {":recent_id", cid}}, QStringLiteral("Failed to replace existing local recent"), error))
        return false;
    const bool replaced = q.numRowsAffected() > 0;
    QList<DisplacedEntry> displaced;
    QStringList released;
    // Pruning is limited to Local-origin summaries and runs only when the entry was actually
    // deleted.
    if (replaced) {
        displaced.append({cid, rid});
        if (!collectReleasedKeys(originLocal(), &released, QStringLiteral("Failed to collect relocated local thumbnail keys"), error)
            || !pruneUnreferenced(originLocal(), QStringLiteral("Failed to prune relocated local resources"), error))
            return false;
    }
    if (!transaction.commit(QStringLiteral("Failed to commit existing local recent replacement: %1"), error))
        return false;
    if (displacedEntries)
        *displacedEntries = displaced;
    if (releasedThumbnailKeys)
        *releasedThumbnailKeys = released;
    if (changed)
        *changed = replaced;
    return true;
}
