// Local copies of cloud results (removed and restored) and facts that arrive after an open: the
// measured size and the card thumbnail.
#include "ResourceIndexRepository.h"

#include "ResourceIndexSql.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

using namespace ResourceIndexSql;

namespace {

bool samePath(const QString& a, const QString& b)
{
    // Two paths count as the same when their normalized locator keys are equal, not when their raw
    // text is.
    return ResourceIndexRepository::normalizedLocatorKey(a) == ResourceIndexRepository::normalizedLocatorKey(b);
}

bool blank(const QString& text)
{
    // Whitespace-only text counts as blank.
    return text.trimmed().isEmpty();
}

} // namespace

// Marks a local copy of a cloud result as needing download and deletes its materialization
// summary, but only when neither the resource nor the materialization has moved on since
// removalTime. After the commit, *recent receives the active recent entry if one exists; a
// superseded request succeeds and writes nothing.
bool ResourceIndexRepository::removeVespiraMaterialization(const QString& accountScopeId, const QString& cloudResourceId,
                                                           const QString& cloudVersion, const QString& localPath,
                                                           const QString& removalTime, RecentResource* recent,
                                                           QString* error)
{
    // Reset first, so that every early return leaves a default entry.
    if (recent)
        *recent = RecentResource();
    // Removal time is compared in UTC; text that does not parse is rejected along with blank
    // identity fields.
    const QDateTime removedAt = parseTime(removalTime).toUTC();
    if (blank(accountScopeId) || blank(cloudResourceId) || blank(cloudVersion) || blank(localPath) || !removedAt.isValid()) {
        setError(error, QStringLiteral("Vespira local materialization identity is incomplete."));
        return false;
    }
    if (!checkReady(error))
        return false;
    Transaction transaction(db());
    if (!transaction.begin(QStringLiteral("Failed to start ResourceIndex Vespira local removal transaction: %1"), error))
        return false;
    const QString resourceId = vespiraLocalResourceId(accountScopeId, cloudResourceId, cloudVersion);
    QSqlQuery q(db());
    if (!run(q, QStringLiteral("SELECT logical_locator FROM resources WHERE resource_id = :resource_id AND resource_origin = 'VespiraLocal'"),
             {{":resource_id", resourceId}}, QStringLiteral("Failed to query Vespira resource generation before removal"), error))
        return false;
    const bool resourceExists = q.next();
    // A resource row with a different locator means another copy holds this identity; a missing
    // resource row does not block the removal by itself.
    const bool resourceMatches = !resourceExists || samePath(pathText(q.value(0)), localPath);
    q.finish();

    const std::initializer_list<Binding> identity = {
        {":scope", accountScopeId}, {":cloud_resource_id", cloudResourceId}, {":cloud_version", cloudVersion}};
    if (!run(q,
             QStringLiteral("SELECT local_path, updated_at FROM cloud_materializations WHERE account_scope_id = :scope "
                            "AND cloud_resource_id = :cloud_resource_id AND cloud_version = :cloud_version"),
             identity, QStringLiteral("Failed to query Vespira materialization generation before removal"), error))
        return false;
    const bool materializationExists = q.next();
    bool olderThanRemoval = true;
    if (materializationExists) {
        const QDateTime updatedAt = parseTime(q.value(1).toString());
        // Example: materialization updated at 10:00 UTC and removal at 10:05 means older, so the
        // removal proceeds; updated at 10:07 means superseded. An unparsable updated_at also
        // counts as superseded.
        olderThanRemoval = samePath(pathText(q.value(0)), localPath) && updatedAt.isValid() && updatedAt.toUTC() < removedAt;
    }
    q.finish();

    // This branch is a successful no-op; the caller sees true with a default recent entry.
    if ((!resourceExists && !materializationExists) || !resourceMatches || !olderThanRemoval) {
        // Superseded: opened or re-materialized after the deletion was created, or another copy.
        return transaction.commit(QStringLiteral("Failed to commit superseded Vespira removal transaction: %1"), error);
    }

    // The recent id is found before the writes, but the entry itself is read after them, so it
    // reflects the NeedsDownload availability.
    if (!run(q, QStringLiteral("SELECT recent_id FROM recent_entries WHERE resource_id = :resource_id AND state = 'Active' LIMIT 1"),
             {{":resource_id", resourceId}}, QStringLiteral("Failed to query Vespira local recent identity"), error))
        return false;
    const QString recentId = q.next() ? q.value(0).toString() : QString();
    q.finish();
    if (!run(q,
             QStringLiteral("UPDATE resources SET availability = 'NeedsDownload', updated_at = :now "
                            "WHERE resource_id = :resource_id AND resource_origin = 'VespiraLocal'"),
             {{":now", nowText()}, {":resource_id", resourceId}}, QStringLiteral("Failed to mark Vespira local resource for download"),
             error)
        || !run(q,
                QStringLiteral("DELETE FROM cloud_materializations WHERE account_scope_id = :scope "
                               "AND cloud_resource_id = :cloud_resource_id AND cloud_version = :cloud_version"),
                identity, QStringLiteral("Failed to delete Vespira materialization summary"), error))
        return false;
    RecentResource entry;
    if (!recentId.isEmpty()) {
        bool found = false;
        // found is not checked here, so a vanished entry still commits and returns the default
        // entry.
        if (!queryRecentResource(resourceId, recentId, &entry, &found, error))
            return false;
    }
    if (!transaction.commit(QStringLiteral("Failed to commit ResourceIndex Vespira local removal transaction: %1"), error))
        return false;
    if (recent)
        *recent = entry;
    return true;
}

// Reattaches a local copy to its cloud result, but only while an active recent entry exists for
// the resource. It rewrites the locator and key, sets availability to Available, and upserts the
// materialization using the resource's size and its fingerprint as the checksum. *restored is true
// only after a full commit.
bool ResourceIndexRepository::restoreVespiraMaterialization(const QString& accountScopeId,
                                                            const QString& cloudResourceId, const QString& cloudVersion,
                                                            const QString& localPath, RecentResource* recent,
                                                            bool* restored, QString* error)
{
    if (recent)
        *recent = RecentResource();
    if (restored)
        *restored = false;
    if (blank(accountScopeId) || blank(cloudResourceId) || blank(cloudVersion) || blank(localPath)) {
        setError(error, QStringLiteral("Vespira materialization restore identity is incomplete."));
        return false;
    }
    // The file-system check runs before any database work, so a missing path never opens a
    // transaction.
    if (!QFileInfo::exists(localPath)) {
        setError(error, QStringLiteral("Vespira materialization restore path does not exist."));
        return false;
    }
    if (!checkReady(error))
        return false;
    Transaction transaction(db());
    if (!transaction.begin(QStringLiteral("Failed to start Vespira materialization restore transaction: %1"), error))
        return false;
    const QString resourceId = vespiraLocalResourceId(accountScopeId, cloudResourceId, cloudVersion);
    QSqlQuery q(db());
    if (!run(q,
             QStringLiteral("SELECT recent_entries.recent_id, resources.size_bytes, resources.fingerprint FROM recent_entries "
                            "JOIN resources ON resources.resource_id = recent_entries.resource_id "
                            "WHERE resources.resource_id = :resource_id AND resources.resource_origin = 'VespiraLocal' "
                            "AND recent_entries.state = 'Active' LIMIT 1"),
             {{":resource_id", resourceId}}, QStringLiteral("Failed to query existing Vespira recent before restore"), error))
        return false;
    // No active recent entry: commit, return success, and leave *restored false.
    if (!q.next()) {
        return transaction.commit(QStringLiteral("Failed to commit empty Vespira materialization restore: %1"), error);
    }
    const QString recentId = q.value(0).toString();
    const QVariant size = q.value(1);
    const QVariant fingerprint = q.value(2);
    q.finish();

    // The path is made absolute and cleaned first, so the stored locator and its normalized key
    // come from the same text.
    const QString path = QDir::cleanPath(QFileInfo(localPath).absoluteFilePath());
    const QString now = nowText();
    if (!run(q,
             QStringLiteral("UPDATE resources SET logical_locator = :path, normalized_locator_key = :key, "
                            "availability = 'Available', updated_at = :now "
                            "WHERE resource_id = :resource_id AND resource_origin = 'VespiraLocal'"),
             {{":path", locatorValue(path)}, {":key", pathValue(normalizedLocatorKey(path))}, {":now", now}, {":resource_id", resourceId}},
             QStringLiteral("Failed to restore Vespira recent local path"), error)
        || !run(q,
                QStringLiteral(
                    "INSERT INTO cloud_materializations(account_scope_id, cloud_resource_id, cloud_version, local_path, "
                    "state, size_bytes, checksum, updated_at) "
                    "VALUES(:scope, :cloud_resource_id, :cloud_version, :path, 'Available', :size_bytes, :checksum, :now) "
                    "ON CONFLICT(account_scope_id, cloud_resource_id, cloud_version) DO UPDATE SET "
                    "local_path = excluded.local_path, state = excluded.state, size_bytes = excluded.size_bytes, "
                    "checksum = excluded.checksum, updated_at = excluded.updated_at"),
                {{":scope", accountScopeId},
                 {":cloud_resource_id", cloudResourceId},
                 {":cloud_version", cloudVersion},
                 {":path", pathValue(path)},
                 {":size_bytes", size},
                 {":checksum", fingerprint},
                 {":now", now}},
                QStringLiteral("Failed to restore Vespira materialization summary"), error))
        return false;
    RecentResource entry;
    bool found = false;
    if (!queryRecentResource(resourceId, recentId, &entry, &found, error))
        return false;
    // Unlike removal, restore fails if the entry cannot be read back, and it returns before the
    // commit.
    if (!found) {
        setError(error, QStringLiteral("Restored Vespira recent resource was not found."));
        return false;
    }
    if (!transaction.commit(QStringLiteral("Failed to commit Vespira materialization restore: %1"), error))
        return false;
    if (recent)
        *recent = entry;
    if (restored)
        *restored = true;
    return true;
}

// contentRevision must equal the fingerprint of a Local resource or the cloud_version of a
// VespiraLocal one, so a size measured for older content is never written.
bool ResourceIndexRepository::updateResourceSize(const QString& resourceId, const QString& contentRevision,
                                                 qint64 sizeBytes, bool* changed, QString* error)
{
    if (changed)
        *changed = false;
    if (blank(resourceId)) {
        setError(error, QStringLiteral("Resource size update resource id is empty."));
        return false;
    }
    if (blank(contentRevision) || sizeBytes <= 0) {
        setError(error, QStringLiteral("Resource size update value is invalid."));
        return false;
    }
    if (!checkReady(error))
        return false;
    QSqlQuery q(db());
    // The `<> :old_size` guard turns an unchanged size into a no-op. Example: 1200 stored, 1200
    // given matches no row, so changed stays false.
    if (!run(q,
             QStringLiteral("UPDATE resources SET size_bytes = :size_bytes, updated_at = :now "
                            "WHERE resource_id = :resource_id AND (size_bytes IS NULL OR size_bytes <> :old_size) "
                            "AND ((resource_origin = 'Local' AND fingerprint = :fingerprint) "
                            "OR (resource_origin = 'VespiraLocal' AND cloud_version = :cloud_version))"),
             {{":size_bytes", sizeBytes},
              {":now", nowText()},
              {":resource_id", resourceId.trimmed()},
              {":old_size", sizeBytes},
              {":fingerprint", contentRevision.trimmed()},
              {":cloud_version", contentRevision.trimmed()}},
             QStringLiteral("Failed to update resource size"), error))
        return false;
    if (changed)
        *changed = q.numRowsAffected() > 0;
    return true;
}

// *found reports whether the resource exists at this fingerprint; *previousKey is filled only when
// a new key was actually written, and it may be empty if none was stored before.
bool ResourceIndexRepository::commitResourceThumbnail(const QString& resourceId, const QString& contentRevision,
                                                      const QString& thumbnailKey, bool* found, bool* changed,
                                                      QString* previousKey, QString* error)
{
    if (found)
        *found = false;
    if (changed)
        *changed = false;
    if (previousKey)
        previousKey->clear();
    if (blank(resourceId) || blank(contentRevision) || blank(thumbnailKey)) {
        setError(error, QStringLiteral("Resource thumbnail commit identity is incomplete."));
        return false;
    }
    if (!checkReady(error))
        return false;
    const QString key = thumbnailKey.trimmed();
    QSqlQuery q(db());
    if (!run(q, QStringLiteral("SELECT thumbnail_key FROM resources WHERE resource_id = :resource_id AND fingerprint = :fingerprint"),
             {{":resource_id", resourceId.trimmed()}, {":fingerprint", contentRevision.trimmed()}},
             QStringLiteral("Failed to query current resource thumbnail metadata"), error))
        return false;
    // No resource at this fingerprint: success with found false.
    if (!q.next())
        return true;
    if (found)
        *found = true;
    const QString stored = q.value(0).toString().trimmed();
    q.finish();
    // The same key after trimming: found true, changed false, and no write.
    if (stored == key)
        return true;
    // The WHERE clause repeats the fingerprint and key checks, so if the row changed after the
    // SELECT, nothing is written and changed stays false.
    if (!run(q,
             QStringLiteral("UPDATE resources SET thumbnail_key = :thumbnail_key, updated_at = :now "
                            "WHERE resource_id = :resource_id AND fingerprint = :fingerprint "
                            "AND (thumbnail_key IS NULL OR thumbnail_key <> :old_key)"),
             {{":thumbnail_key", key},
              {":now", nowText()},
              {":resource_id", resourceId.trimmed()},
              {":fingerprint", contentRevision.trimmed()},
              {":old_key", key}},
             QStringLiteral("Failed to commit resource thumbnail key"), error))
        return false;
    const bool committed = q.numRowsAffected() > 0;
    if (changed)
        *changed = committed;
    if (committed && previousKey)
        *previousKey = stored;
    return true;
}

// Clears the key only while the stored key still equals the given one, so invalidating an old key
// never drops a newer thumbnail; if nothing matches, changed stays false.
bool ResourceIndexRepository::invalidateResourceThumbnail(const QString& resourceId, const QString& thumbnailKey,
                                                          bool* changed, QString* error)
{
    if (changed)
        *changed = false;
    if (blank(resourceId) || blank(thumbnailKey)) {
        setError(error, QStringLiteral("Resource thumbnail invalidation identity is incomplete."));
        return false;
    }
    if (!checkReady(error))
        return false;
    QSqlQuery q(db());
    if (!run(q,
             QStringLiteral("UPDATE resources SET thumbnail_key = NULL, updated_at = :now "
                            "WHERE resource_id = :resource_id AND thumbnail_key = :thumbnail_key"),
             {{":now", nowText()}, {":resource_id", resourceId.trimmed()}, {":thumbnail_key", thumbnailKey.trimmed()}},
             QStringLiteral("Failed to invalidate resource thumbnail key"), error))
        return false;
    if (changed)
        *changed = q.numRowsAffected() > 0;
    return true;
}
