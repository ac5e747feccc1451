/*
 * Records and checks what a publication or repair touches, and moves approved leftover entries
 * aside before a repair. collectPublicationInventory walks a tree into a JSON list of path,
 * identity, type, size and modification time. verifyPublicationInventory compares a fresh walk
 * with a stored list. buildRepairPlan captures entries named under ".extracting" that already sit
 * in the result folder. applyRepairBackup checks that plan against the copy and the disk, records
 * it in the manifest, then moves each entry into a sibling backup folder. Cancellation is per
 * thread: ScopedCancellation installs a flag that jobCancelled polls.
 */
#include "MaterializationInventory.h"

#include "MaterializationPublication.h"
#include "VespiraGatewayLog.h"
#include "VespiraOpenableFiles.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

using ResourceCenterVespira::Error;

namespace VespiraMaterialization {

namespace {

// Flag of the innermost ScopedCancellation on this thread; null means the running job cannot be
// cancelled.
thread_local const std::atomic_bool* currentCancel = nullptr;

// Manifest fields that identify one downloaded copy; a repair plan is honoured only while these
// still match.
const char* const copyIdentityKeys[] = {"downloadCompletionId", "serviceRegion", "accountScopeId", "cloudResourceId",
                                        "cloudVersion",         "fid",           "relativeDataPath", "sizeBytes"};

} // namespace

// Saves the outer flag so nested scopes restore it in reverse order.
ScopedCancellation::ScopedCancellation(const std::atomic_bool* flag) : m_previous(currentCancel)
{
    currentCancel = flag;
}

ScopedCancellation::~ScopedCancellation()
{
    currentCancel = m_previous;
}

// Returns true and fills the error only when a flag is installed and set; without one, work never
// stops here.
bool jobCancelled(Error* error)
{
    if (!currentCancel || !currentCancel->load())
        return false;
    fail(error, QStringLiteral("REQUEST_CANCELED"),
         QStringLiteral("Vespira materialization was canceled because the application is shutting down."));
    return true;
}

bool isPresent(const QString& path)
{
    // lstat does not follow links, so a dangling link counts as present.
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// Lists names without "." and "..". An unopenable folder gives an empty list, not an error.
// Sorting fixes the visit order, and so the stored inventory, for a given tree.
QStringList folderEntries(const QString& folder, bool sorted)
{
    QStringList names;
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return names;
    while (const dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names << QFile::decodeName(e->d_name);
    }
    ::closedir(dir);
    if (sorted)
        std::sort(names.begin(), names.end());
    return names;
}

bool collectPublicationInventory(const QString& root, QJsonArray* inventory, Error* error)
{
    QJsonArray out;
    // A stack of relative paths, starting with the root itself as the empty path; the cancel flag
    // is polled once per entry.
    QStringList stack{QString()};
    while (!stack.isEmpty()) {
        if (jobCancelled(error))
            return false;
        const QString relative = stack.takeLast();
        const QString path = relative.isEmpty() ? root : root + QLatin1Char('/') + relative;
        const QString identity = publicationEntryIdentity(path, error);
        // An empty identity ends the whole walk with failure.
        if (identity.isEmpty())
            return false;
        struct stat st {};
        const QByteArray native = QFile::encodeName(path);
        const bool statted = ::lstat(native.constData(), &st) == 0;
        const bool folder = statted && S_ISDIR(st.st_mode);
        // Only folders and regular files the process can read, and enter for folders, are
        // accepted. Links, devices or unreadable entries fail the whole inventory, with files left
        // in place.
        if (!statted || (!folder && !S_ISREG(st.st_mode)) || ::access(native.constData(), folder ? (R_OK | X_OK) : R_OK) != 0)
            return fail(error, QStringLiteral("VESPIRA_RESULT_CONFLICT"),
                        QStringLiteral("Cannot inspect publication content path=%1; files preserved.").arg(path));
        QJsonObject item{{QStringLiteral("path"), relative},
                         {QStringLiteral("identity"), identity},
                         {QStringLiteral("directory"), folder}};
        if (folder) {
            // Children are pushed in sorted order and popped from the end, so siblings are visited
            // last name first.
            for (const QString& name : folderEntries(path, true))
                stack << (relative.isEmpty() ? name : relative + QLatin1Char('/') + name);
        } else {
            // Modification time is kept to the millisecond and stored as decimal text. Example:
            // tv_sec 10 and tv_nsec 2500000 give "10002".
            const qint64 msecs = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
            item.insert(QStringLiteral("size"), double(st.st_size));
            item.insert(QStringLiteral("modifiedMsecs"), QString::number(msecs));
        }
        out.append(item);
    }
    // The output is written only on success, so a failed walk leaves the caller's array untouched.
    if (inventory)
        *inventory = out;
    return true;
}

bool verifyPublicationInventory(const QString& path, const QJsonObject& recorded, Error* error)
{
    QJsonArray current;
    if (!collectPublicationInventory(path, &current, error))
        return false;
    // Compares the whole arrays. Any added, removed, resized, retouched or reordered entry, or a
    // changed identity, counts as a change.
    if (current == recorded.value(QLatin1String("inventory")).toArray())
        return true;
    return fail(error, QStringLiteral("VESPIRA_RESULT_CONFLICT"),
                QStringLiteral("Publication content changed path=%1; files preserved.").arg(path));
}

QJsonObject repairCopyIdentity(const QJsonObject& manifest)
{
    QJsonObject identity;
    // Copies only the listed keys the manifest has. A key missing now stays missing, so adding it
    // later breaks the match.
    for (const char* key : copyIdentityKeys) {
        const QString name = QLatin1String(key);
        if (manifest.contains(name))
            identity.insert(name, manifest.value(name));
    }
    return identity;
}

bool repairPlanFitsCopy(const QString& resultFolder, const QString& archivePath, const QJsonObject& manifest,
                        const QJsonObject& plan, Error* check)
{
    // A plan fits only if it is version 1 and names this folder and archive. It must also carry
    // the same copy identity and match the folder's current identity. The manifest must hold no
    // materializationPublication entry. The identity check writes into `check`, not the caller's
    // error.
    return plan.value(QLatin1String("version")).toInt(-1) == 1
           && plan.value(QLatin1String("directory")).toString() == resultFolder
           && plan.value(QLatin1String("archive")).toString() == archivePath
           && plan.value(QLatin1String("copyIdentity")).toObject() == repairCopyIdentity(manifest)
           && publicationEntryIdentity(resultFolder, check) == plan.value(QLatin1String("directoryIdentity")).toString().trimmed()
           && !manifest.contains(QLatin1String("materializationPublication"));
}

QJsonObject buildRepairPlan(const QString& resultFolder, const QString& archivePath, const QJsonObject& manifest,
                            Error* error)
{
    QJsonArray entries;
    // Each name under ".extracting" that also exists directly in the result folder is a leftover
    // to back up. Its inventory is taken now so later steps can prove it unchanged.
    for (const QString& name : folderEntries(resultFolder + QStringLiteral("/.extracting"), true)) {
        const QString existing = resultFolder + QLatin1Char('/') + name;
        if (!isPresent(existing))
            continue;
        QJsonArray inventory;
        if (!collectPublicationInventory(existing, &inventory, error))
            return QJsonObject();
        entries.append(QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("inventory"), inventory}});
    }
    const QString directoryIdentity = publicationEntryIdentity(resultFolder, error);
    QJsonArray archiveInventory;
    // No leftovers, or a failed identity or archive walk, gives an empty plan, which
    // applyRepairBackup treats as nothing to do.
    if (entries.isEmpty() || directoryIdentity.isEmpty() || !collectPublicationInventory(archivePath, &archiveInventory, error))
        return QJsonObject();
    // The backup folder sits beside the result folder under a fresh random name; it is not created
    // here.
    const QString backup = QFileInfo(resultFolder).absolutePath() + QStringLiteral("/.vespira-repair-")
                           + QUuid::createUuid().toString(QUuid::WithoutBraces);
    return QJsonObject{{QStringLiteral("version"), 1},
                       {QStringLiteral("directory"), resultFolder},
                       {QStringLiteral("directoryIdentity"), directoryIdentity},
                       {QStringLiteral("archive"), archivePath},
                       {QStringLiteral("archiveInventory"), archiveInventory},
                       {QStringLiteral("copyIdentity"), repairCopyIdentity(manifest)},
                       {QStringLiteral("backupDirectory"), backup},
                       {QStringLiteral("entries"), entries}};
}

bool applyRepairBackup(const QString& resultFolder, const QString& archivePath, QJsonObject& manifest,
                       const QJsonObject& plan, Error* error)
{
    // A repair record already stored in the manifest wins over the given plan, so an interrupted
    // run resumes the same backup.
    const QJsonObject stored = manifest.value(QLatin1String("materializationRepair")).toObject();
    const bool resumed = !stored.isEmpty();
    QJsonObject record = resumed ? stored : plan;
    // An empty record, or one marked backedUp, leaves nothing to move.
    if (record.isEmpty() || record.value(QLatin1String("backedUp")).toBool())
        return true;
    const QString backup = record.value(QLatin1String("backupDirectory")).toString();
    auto stop = [&](const QString& detail) {
        return fail(error, QStringLiteral("VESPIRA_REPAIR_CHANGED"),
                    QStringLiteral("Repair stopped directory=%1 backup=%2 detail=%3; files preserved.")
                        .arg(resultFolder, backup, detail));
    };
    const QFileInfo backupInfo(backup);
    Error check;
    // Re-checks the plan against the copy. The backup must be a ".vespira-repair-" sibling
    // distinct from the result folder, so moves stay inside the parent folder.
    const bool approved = repairPlanFitsCopy(resultFolder, archivePath, manifest, record, &check) && !backup.isEmpty()
                          && backupInfo.absolutePath() == QFileInfo(resultFolder).absolutePath()
                          && backupInfo.fileName().startsWith(QLatin1String(".vespira-repair-"))
                          && QDir::cleanPath(backup) != QDir::cleanPath(resultFolder);
    if (!approved)
        return stop(QStringLiteral("The approved copy identity or backup location changed"));
    // The archive must still match the inventory taken when the plan was built.
    if (!verifyPublicationInventory(archivePath, QJsonObject{{QStringLiteral("inventory"), record.value(QLatin1String("archiveInventory"))}}, &check))
        return stop(check.message);
    const QJsonArray entries = record.value(QLatin1String("entries")).toArray();
    if (entries.isEmpty())
        return stop(QStringLiteral("The repair record has no approved entries"));
    // On resume the backup folder must be the one created before, judged by its stored identity.
    if (resumed) {
        const QString recorded = record.value(QLatin1String("backupIdentity")).toString().trimmed();
        if (recorded.isEmpty() || publicationEntryIdentity(backup, nullptr) != recorded)
            return stop(QStringLiteral("The backup directory identity changed"));
    }
    const QString dataFileName = QFileInfo(archivePath).fileName();
    QSet<QString> names;
    for (const QJsonValue& value : entries) {
        const QJsonObject entry = value.toObject();
        const QString name = entry.value(QLatin1String("name")).toString();
        QStringList parts;
        // Each name must be a single safe path component, not reserved beside the data file,
        // unique ignoring case, and with a non-empty inventory.
        if (!isSafeRelativePath(name, &parts) || parts.size() != 1 || parts.first() != name
            || isReservedResultEntryName(name, dataFileName) || names.contains(name.toCaseFolded())
            || entry.value(QLatin1String("inventory")).toArray().isEmpty())
            return stop(QStringLiteral("The repair record contains an invalid entry"));
        names.insert(name.toCaseFolded());
        const QString source = resultFolder + QLatin1Char('/') + name;
        const QString target = backup + QLatin1Char('/') + name;
        const bool atSource = isPresent(source);
        const bool atTarget = isPresent(target);
        Error content;
        // Each entry must exist in exactly one place. A fresh run needs it at the source, while a
        // resumed run accepts either side. Wherever it is, its content must match the plan.
        if (atSource == atTarget || (!resumed && !atSource)
            || !verifyPublicationInventory(atSource ? source : target, entry, &content))
            return stop(QStringLiteral("Approved content changed at %1: %2").arg(source, content.message));
    }
    const QString manifestPath = resultFolder + QStringLiteral("/download-manifest.json");
    // A fresh run creates the backup exclusively with owner-only permissions. It records the
    // backup's identity in the manifest before any move, so an interruption leaves a record to
    // resume from.
    if (!resumed) {
        if (isPresent(backup))
            return stop(QStringLiteral("The exclusive backup location already exists"));
        if (::mkdir(QFile::encodeName(toExtendedLengthPath(backup)).constData(), 0700) != 0)
            return fail(error, QStringLiteral("DIRECTORY_CREATE_FAILED"),
                        QStringLiteral("Repair backup creation failed path=%1 %2").arg(backup, QStringLiteral("errno=%1").arg(errno)));
        Error identityError;
        const QString identity = publicationEntryIdentity(backup, &identityError);
        if (identity.isEmpty()) {
            ::rmdir(QFile::encodeName(backup).constData());
            return stop(identityError.message);
        }
        record.insert(QStringLiteral("backupIdentity"), identity);
        manifest.insert(QStringLiteral("materializationRepair"), record);
        if (!writeDownloadManifest(manifestPath, manifest, error))
            return false;
    }
    for (const QJsonValue& value : entries) {
        const QJsonObject entry = value.toObject();
        const QString name = entry.value(QLatin1String("name")).toString();
        const QString source = resultFolder + QLatin1Char('/') + name;
        const QString target = backup + QLatin1Char('/') + name;
        // Entries an earlier run already moved are skipped; each source is re-verified just before
        // its move.
        if (isPresent(source)) {
            if (!verifyPublicationInventory(source, entry, error) || !movePublicationEntry(source, target, error))
                return false;
            gatewayLog(QStringLiteral("materialization.repairMove source=%1 target=%2").arg(source, target));
        }
        Error content;
        // After each move, the backup copy must still match the recorded inventory.
        if (!verifyPublicationInventory(target, entry, &content))
            return stop(content.message);
    }
    // backedUp is written only after every entry has moved and been verified, so the next call
    // returns at once.
    record.insert(QStringLiteral("backedUp"), true);
    manifest.insert(QStringLiteral("materializationRepair"), record);
    if (!writeDownloadManifest(manifestPath, manifest, error))
        return false;
    gatewayLog(QStringLiteral("materialization.repairBackedUp directory=%1 backup=%2").arg(resultFolder, backup));
    return true;
}

} // namespace VespiraMaterialization
