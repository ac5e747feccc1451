// The materialisation job: a finished download becomes an openable local copy.
#include "ArchiveExtraction.h"
#include "CloudDownloadHistoryStore.h"
#include "CloudMaterializationService.h"
#include "MaterializationCrashPoint.h"
#include "MaterializationInventory.h"
#include "MaterializationPublication.h"
#include "VespiraGatewayLog.h"
#include "VespiraIdentity.h"
#include "VespiraNavigationLog.h"
#include "VespiraOpenableFiles.h"

#include <os/TreeRemoval.h>

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QLockFile>

#include <sys/stat.h>
#include <unistd.h>

using namespace VespiraMaterialization;
using CloudDownloadHistoryStore::kManifestName;
using ResourceCenterVespira::Entry;
using ResourceCenterVespira::Error;
using ResourceCenterVespira::MaterializationProgressCallback;
using ResourceCenterVespira::MaterializationProgressTracker;
using RunResult = CloudMaterializationService::Result;

namespace {

// Uses lstat, so the link itself is inspected and not its target. A path that does not exist or
// cannot be read is reported as not a link.
bool isSymLink(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Removes the staging folder; a link in its place is removed as a link, and no link or mount point
// inside it is followed.
bool removeStaging(const QString& staging)
{
    if (isSymLink(staging))
        return ::unlink(QFile::encodeName(staging).constData()) == 0;
    return tarsilon::os::TreeRemoval::removeTree(staging).ok();
}

// ISO 8601 in UTC with milliseconds. It is stored as "materializedAtUtc", which
// writeDownloadManifest mirrors into "committedAtUtc" for a Ready manifest.
QString nowUtc()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

// One materialisation attempt. execute() is the only entry point, and every exit path goes through
// finish(), which stamps the stage, logs any failure and copies the error into the result. m_root,
// m_staging, m_manifest and m_record are set in execute() and shared by the helper methods.
class Run
{
public:
    Run(const QString& operationId, const Entry& entry, const QJsonObject& plan, const MaterializationProgressCallback& progress,
        const std::atomic_bool* cancel)
        : m_entry(entry), m_plan(plan), m_tracker(operationId, progress), m_cancel(cancel)
    {
        m_result.operationId = operationId;
        m_result.entryId = entry.entryId;
        m_result.entryName = entry.name;
    }

    RunResult execute();

private:
    // Sets code and message and finishes. The stage reported is whatever m_stage holds at that
    // moment.
    RunResult failWith(const QString& code, const QString& message)
    {
        m_error.code = code;
        m_error.message = message;
        return finish();
    }
    RunResult finish();
    RunResult rollback();
    RunResult settlePublished(const QString& openable);
    RunResult recordDirect(const QString& dataFile);
    RunResult extractAndPublish(const QString& dataFile, bool recovery);
    // Stores m_manifest as R's record. A failure leaves its code in m_error for the caller to
    // return or roll back.
    bool writeManifest() { return writeDownloadManifest(m_root + QLatin1Char('/') + kManifestName, m_manifest, &m_error); }

    Entry m_entry;
    QJsonObject m_plan;
    MaterializationProgressTracker m_tracker;
    const std::atomic_bool* m_cancel;
    RunResult m_result;
    Error m_error;
    // "extract" while the archive is being unpacked and inspected, then "save" again from
    // publication onwards; finish() copies it into error.stage.
    QString m_stage = QStringLiteral("save");
    QString m_root;
    QString m_staging;
    QJsonObject m_manifest;
    QJsonObject m_record; // the publication record in force
    // Taken from the plan or from the stored repair record. When set, it is appended to every
    // failure message so the user can find the backup.
    QString m_backupDirectory;
};

// tracker.finish runs on every outcome. Only a failure fills in the stage, logs the detail line
// and clears openablePath, so a failed result never carries a path to open.
RunResult Run::finish()
{
    m_tracker.finish(m_error.code);
    if (m_error.isFailure()) {
        m_error.stage = m_stage;
        if (!m_backupDirectory.isEmpty())
            m_error.message += QStringLiteral("; repairBackup=%1").arg(m_backupDirectory);
        const auto& p = m_tracker.progress();
        qWarning().noquote() << QStringLiteral("Vespira materialization failed operationId=%1 entryId=%2 path=%3 stage=%4 "
                                               "code=%5 detail=%6 phase=%7 elapsedMsec=%8 totalMsec=%9 extractedBytes=%10 files=%11")
                                    .arg(m_result.operationId, m_result.entryId,
                                         VespiraNavigationLog::quote(m_entry.localPath), m_error.stage, m_error.code,
                                         VespiraNavigationLog::quote(m_error.message), QString::number(p.phase),
                                         QString::number(p.elapsedMsec), QString::number(m_tracker.totalMsec()),
                                         QString::number(p.extractedBytes), QString::number(p.files));
        m_result.error = m_error;
        m_result.openablePath.clear();
    }
    return m_result;
}

// Moves the recorded entries back into R/.extracting. The rollback gets its own Error so the
// original cause stays in m_error; the rollback outcome and the staging folder, where the content
// now sits, are appended to its message.
RunResult Run::rollback()
{
    m_tracker.setPhase(ResourceCenterVespira::PhaseRecover);
    Error rollbackError;
    const bool ok = rollbackPublication(m_root, m_record, &rollbackError);
    m_error.message += QStringLiteral("; rollback=%1 recoveryDirectory=%2").arg(ok ? QStringLiteral("succeeded") : QStringLiteral("failed"), m_staging);
    if (!ok)
        m_error.message += QStringLiteral(" rollbackCode=%1 rollbackDetail=%2").arg(rollbackError.code, rollbackError.message);
    return finish();
}

// The order matters: resolve and clean R, take the in-process gate and then the cross-process
// lock, read the manifest, check any repair plan, undo an interrupted publication, and only then
// choose between settling a Ready copy, recording a direct file, or extracting and publishing.
RunResult Run::execute()
{
    m_tracker.setPhase(ResourceCenterVespira::PhasePrepare);
    gatewayLog(QStringLiteral("materialization.begin operationId=%1 entryId=%2 path=%3")
                   .arg(m_result.operationId, m_entry.entryId, VespiraNavigationLog::quote(m_entry.localPath)));
    // Fails before any path is resolved or any lock is taken.
    if (m_entry.localPath.trimmed().isEmpty())
        return failWith(QStringLiteral("VESPIRA_DOWNLOAD_NOT_READY"), QStringLiteral("Vespira result has not been downloaded."));
    m_root = CloudDownloadHistoryStore::owningCopyDirectory(m_entry.localPath);
    if (m_root.isEmpty())
        return failWith(QStringLiteral("DOWNLOAD_MANIFEST_MISSING"),
                        QStringLiteral("Downloaded manifest was not found for the selected Vespira result."));
    // Cleaned once, so that the gate key, the lock path and the staging path all come from the
    // same string.
    m_root = QDir::cleanPath(m_root);
    m_staging = m_root + QStringLiteral("/.extracting");
    // A linked result folder is refused before any lock or file operation touches it.
    if (isSymLink(m_root))
        return failWith(QStringLiteral("VESPIRA_RESULT_CONFLICT"),
                        QStringLiteral("Result folder is a symbolic link path=%1; files preserved.").arg(m_root));

    // The gate orders jobs inside this process and the lock file orders processes. Locals are
    // destroyed in reverse order, so Release frees the lock before the gate lets the next
    // in-process job in.
    MaterializationPathGate gate(m_root);
    std::unique_ptr<QLockFile> lock;
    // Runs the release on every return below, including a failed acquire, when the slot is empty.
    struct Release
    {
        const QString& root;
        std::unique_ptr<QLockFile>& lock;
        ~Release() { releaseMaterializationLock(root, lock); }
    } release{m_root, lock};
    if (!acquireMaterializationLock(m_root, lock, &m_error, MaterializationLockTimeoutMsec))
        return finish();

    if (!readDownloadedManifest(m_root, &m_manifest, &m_error))
        return finish();
    // The caller's plan takes precedence; otherwise the backup folder comes from the repair
    // recorded in the manifest.
    m_backupDirectory = m_plan.value(QLatin1String("backupDirectory")).toString();
    if (m_backupDirectory.isEmpty())
        m_backupDirectory =
            m_manifest.value(QLatin1String("materializationRepair")).toObject().value(QLatin1String("backupDirectory")).toString();

    const QString relativeData = m_manifest.value(QLatin1String("relativeDataPath")).toString();
    const QString dataPath = m_root + QLatin1Char('/') + relativeData;
    // An explicit plan overrides the stored "materializationRepair" record; with neither, the
    // repair check below is skipped.
    const QJsonObject planInForce = m_plan.isEmpty() ? m_manifest.value(QLatin1String("materializationRepair")).toObject() : m_plan;
    // Until the plan is backed up, the copy and its archive must still match what the plan was
    // built from; any drift fails with nothing moved. Once "backedUp" is true the check is
    // skipped.
    if (!planInForce.isEmpty() && !planInForce.value(QLatin1String("backedUp")).toBool()) {
        Error check;
        const bool same = repairPlanFitsCopy(m_root, dataPath, m_manifest, planInForce, &check)
                          && verifyPublicationInventory(
                              dataPath, QJsonObject{{QStringLiteral("inventory"), planInForce.value(QLatin1String("archiveInventory"))}}, &check);
        if (!same)
            return failWith(QStringLiteral("VESPIRA_REPAIR_CHANGED"),
                            QStringLiteral("Repair copy or archive changed directory=%1 detail=%2; files preserved.").arg(m_root, check.message));
    }
    m_result.accountScopeId = m_manifest.value(QLatin1String("accountScopeId")).toString().trimmed();
    m_result.cloudResourceId = m_manifest.value(QLatin1String("cloudResourceId")).toString().trimmed();
    m_result.cloudVersion = m_manifest.value(QLatin1String("cloudVersion")).toString().trimmed();

    bool recovery = false;
    // A leftover publication record means an earlier run stopped after recording but before
    // writing Ready. Its entries are moved back into .extracting, and recovery then republishes
    // that staging content instead of extracting again.
    if (m_manifest.contains(QLatin1String("materializationPublication"))) {
        m_tracker.setPhase(ResourceCenterVespira::PhaseRecover);
        m_record = m_manifest.value(QLatin1String("materializationPublication")).toObject();
        if (!rollbackPublication(m_root, m_record, &m_error))
            return finish();
        recovery = true;
    }

    QString openable;
    // A copy that is already Ready is only settled; nothing is extracted.
    if (findReadyOpenableFile(m_root, m_manifest, &openable))
        return settlePublished(openable);

    const QString dataFile = resolveDownloadedDataFile(m_root, m_manifest, &m_error);
    if (dataFile.isEmpty())
        return finish();
    const QString format = ResourceCenterVespira::dataFormatNameForFileType(m_manifest.value(QLatin1String("dataFileType")).toString().trimmed());
    const bool ksx = QFileInfo(dataFile).suffix().compare(QLatin1String("ksx"), Qt::CaseInsensitive) == 0;
    // For KSX data the file is used as-is only when its suffix is ksx. For other formats it is
    // used as-is only when it is an openable splat file without that suffix. Example: format KSX
    // with "scan.zip" is not direct, so it goes to extraction.
    const bool direct = format == QLatin1String("KSX") ? ksx : (isOpenableSplatFile(QFileInfo(dataFile)) && !ksx);
    // A recovery always republishes, because the staging folder holds content from the interrupted
    // publication.
    if (direct && !recovery)
        return recordDirect(dataFile);
    return extractAndPublish(dataFile, recovery);
}

// rmdir removes the staging folder only when it is empty. The archive is deleted only when a data
// path is recorded, it is neither the path being opened nor the recorded openable file, and it has
// not been removed already.
RunResult Run::settlePublished(const QString& openable)
{
    QDir().rmdir(m_staging);
    const QString relativeData = m_manifest.value(QLatin1String("relativeDataPath")).toString();
    if (!relativeData.trimmed().isEmpty() && QDir::cleanPath(m_entry.localPath) != QDir::cleanPath(openable)
        && relativeData != m_manifest.value(QLatin1String("relativeOpenablePath")).toString()
        && !m_manifest.value(QLatin1String("archiveRemovedAfterMaterialization")).toBool()) {
        // Checked before the path is joined to R, so a recorded path cannot point the deletion
        // outside the result folder.
        if (!isSafeRelativePath(relativeData))
            return failWith(QStringLiteral("DOWNLOAD_PATH_INVALID"), QStringLiteral("The recorded archive path is invalid."));
        QFile archive(m_root + QLatin1Char('/') + relativeData);
        // exists() is false for a dangling link, so the link test makes sure such a link is
        // removed too; a missing archive is not an error.
        if ((archive.exists() || isSymLink(archive.fileName())) && !archive.remove())
            return failWith(QStringLiteral("DOWNLOAD_ARCHIVE_CLEANUP_FAILED"), archive.errorString());
        m_manifest.insert(QStringLiteral("archiveRemovedAfterMaterialization"), true);
        m_manifest.remove(QStringLiteral("archiveRemovalError"));
        if (!writeManifest())
            return finish();
    }
    // The length check comes after the archive bookkeeping, so the manifest is settled even when
    // the path is then rejected.
    if (!checkLocalPathLength(openable, &m_error))
        return finish();
    m_result.openablePath = openable;
    return finish();
}

// The downloaded file itself becomes the openable file. The manifest turns Ready with a one-entry
// file list, and no archive is deleted, hence the false removal flag.
RunResult Run::recordDirect(const QString& dataFile)
{
    if (!checkLocalPathLength(dataFile, &m_error))
        return finish();
    const QString relative = QDir(m_root).relativeFilePath(dataFile);
    m_manifest.insert(QStringLiteral("materializationState"), QStringLiteral("Ready"));
    m_manifest.insert(QStringLiteral("relativeOpenablePath"), relative);
    m_manifest.insert(QStringLiteral("materializedAtUtc"), nowUtc());
    m_manifest.insert(QStringLiteral("archiveRemovedAfterMaterialization"), false);
    m_manifest.insert(QStringLiteral("files"),
                      QJsonArray{QJsonObject{{QStringLiteral("path"), relative}, {QStringLiteral("size"), double(QFileInfo(dataFile).size())}}});
    if (!writeManifest())
        return finish();
    m_result.openablePath = dataFile;
    return finish();
}

// Unpacks the archive into R/.extracting (skipped on recovery), picks the openable file, records
// the publication, moves the staged entries into R, verifies them against their inventory, and
// commits by writing Ready; the archive is deleted only after that commit.
RunResult Run::extractAndPublish(const QString& dataFile, bool recovery)
{
    m_stage = QStringLiteral("extract");
    if (!recovery) {
        // Leftovers are cleared first. mkdir fails if the folder still exists, and the link test
        // after mkdir rejects a link that took its place.
        if (!removeStaging(m_staging) || !QDir().mkdir(m_staging) || isSymLink(m_staging))
            return failWith(QStringLiteral("DIRECTORY_CREATE_FAILED"),
                            QStringLiteral("Failed to prepare extraction directory: %1").arg(m_staging));
        gatewayLog(QStringLiteral("materialization.archive operationId=%1 compressedBytes=%2 path=%3")
                       .arg(m_result.operationId, QString::number(QFileInfo(dataFile).size()),
                            VespiraNavigationLog::quote(dataFile)));
        ExtractionOptions options;
        options.cancel = m_cancel;
        // A failed or cancelled extraction leaves no partial staging behind.
        if (!extractArchive(dataFile, m_staging, m_tracker, &m_error, options)) {
            removeStaging(m_staging);
            return finish();
        }
        crashPoint(QStringLiteral("after-extraction"));
    }

    m_tracker.setPhase(ResourceCenterVespira::PhaseInspect);
    QString chosen;
    // On recovery the openable file comes from the record, and only when the recorded path is a
    // safe relative path that resolves inside staging to a regular file.
    if (recovery) {
        const QString relative = m_record.value(QLatin1String("relativeOpenablePath")).toString();
        QFileInfo info;
        QStringList parts;
        if (isSafeRelativePath(relative, &parts)) {
            const QString candidate = m_staging + QLatin1Char('/') + parts.join(QLatin1Char('/'));
            if (isInsideDirectory(m_staging, candidate, &info) && info.isFile())
                chosen = candidate;
        }
    } else {
        chosen = findOpenableSplatFile(m_staging, m_manifest.value(QLatin1String("dataFileType")).toString().trimmed());
    }
    if (chosen.isEmpty()) {
        // On recovery the staging folder is kept, because it holds the content of the interrupted
        // publication.
        if (!recovery)
            removeStaging(m_staging);
        return failWith(QStringLiteral("VESPIRA_OPENABLE_FILE_NOT_FOUND"),
                        QStringLiteral("No supported 3DGS file was found in the Vespira archive."));
    }
    // The path inside staging is also the final path inside R, since the entries move up one
    // level. Example: R/.extracting/scene/model.ply gives "scene/model.ply" and then
    // R/scene/model.ply.
    const QString relativeOpenable = QDir(m_staging).relativeFilePath(chosen);
    const QString finalPath = m_root + QLatin1Char('/') + relativeOpenable;
    if (!checkLocalPathLength(finalPath, &m_error)) {
        if (!recovery)
            removeStaging(m_staging);
        return finish();
    }

    m_stage = QStringLiteral("save");
    m_tracker.setPhase(ResourceCenterVespira::PhasePublish);
    if (!recovery) {
        // The repair backup, if one is planned, happens before the publication record is written.
        if (!applyRepairBackup(m_root, dataFile, m_manifest, m_plan, &m_error))
            return finish();
        if (!preparePublicationRecord(m_root, relativeOpenable, m_manifest, &m_error)) {
            // A conflict in R with no repair recorded yet is turned into an offered repair: the
            // code changes to VESPIRA_LEGACY_RESULT_CONFLICT and the plan goes back to the caller.
            // The staging folder stays in place in every case.
            if (m_error.code == QLatin1String("VESPIRA_RESULT_CONFLICT") && !m_manifest.contains(QLatin1String("materializationRepair"))) {
                Error planError;
                const QJsonObject plan = buildRepairPlan(m_root, dataFile, m_manifest, &planError);
                if (!plan.isEmpty()) {
                    m_error.code = QStringLiteral("VESPIRA_LEGACY_RESULT_CONFLICT");
                    m_result.repairPlan = plan;
                    QStringList names;
                    for (const QJsonValue& e : plan.value(QLatin1String("entries")).toArray())
                        names << VespiraNavigationLog::quote(e.toObject().value(QLatin1String("name")).toString());
                    gatewayLog(QStringLiteral("materialization.repairOffered directory=%1 entries=%2 backup=%3")
                                   .arg(VespiraNavigationLog::quote(m_root), names.join(QLatin1Char(',')),
                                        VespiraNavigationLog::quote(plan.value(QLatin1String("backupDirectory")).toString())));
                }
            }
            return finish();
        }
        // The record now in the manifest drives the moves, the rollback and the inventory checks
        // below.
        m_record = m_manifest.value(QLatin1String("materializationPublication")).toObject();
        crashPoint(QStringLiteral("after-publication-record"));
    }

    // A partial move is undone: entries already moved into R go back into staging.
    if (!moveExtractedContentsIntoVersionDir(m_root, m_record, &m_error))
        return rollback();
    // Anything left in staging was not in the record, so the publication is treated as a conflict
    // and undone.
    if (!folderEntries(m_staging, false).isEmpty()) {
        m_error.code = QStringLiteral("VESPIRA_RESULT_CONFLICT");
        m_error.message = QStringLiteral("Unrecorded publication staging content path=%1; files preserved.").arg(m_staging);
        return rollback();
    }
    QJsonArray files;
    // Each moved entry is checked against its inventory while the file list is built. Directory
    // items are skipped, and an empty item path means the entry itself is the file. Example: entry
    // "scene" with item "a.ply" gives "scene/a.ply".
    for (const QJsonValue& value : m_record.value(QLatin1String("entries")).toArray()) {
        const QJsonObject entry = value.toObject();
        const QString name = entry.value(QLatin1String("name")).toString();
        if (!verifyPublicationInventory(m_root + QLatin1Char('/') + name, entry, &m_error))
            return rollback();
        for (const QJsonValue& item : entry.value(QLatin1String("inventory")).toArray()) {
            const QJsonObject object = item.toObject();
            if (object.value(QLatin1String("directory")).toBool())
                continue;
            const QString path = object.value(QLatin1String("path")).toString();
            files.append(QJsonObject{{QStringLiteral("path"), path.isEmpty() ? name : name + QLatin1Char('/') + path},
                                     {QStringLiteral("size"), object.value(QLatin1String("size"))}});
        }
    }
    m_manifest.insert(QStringLiteral("files"), files);
    // Dropping the record and setting Ready in one write makes this write the commit point; before
    // it succeeds, a later run rolls the publication back.
    m_manifest.remove(QStringLiteral("materializationPublication"));
    m_manifest.insert(QStringLiteral("materializationState"), QStringLiteral("Ready"));
    m_manifest.insert(QStringLiteral("relativeOpenablePath"), relativeOpenable);
    m_manifest.insert(QStringLiteral("materializedAtUtc"), nowUtc());
    m_manifest.insert(QStringLiteral("archiveRemovedAfterMaterialization"), false);
    if (!writeManifest())
        return rollback();
    crashPoint(QStringLiteral("after-ready-write"));

    // After the commit the staging folder is only removed if it is empty.
    QDir().rmdir(m_staging);
    gatewayLog(QStringLiteral("materialization.publicationCommitted operationId=%1 directory=%2").arg(m_result.operationId, m_root));
    m_tracker.setPhase(ResourceCenterVespira::PhaseCleanup);
    crashPoint(QStringLiteral("before-archive-delete"));
    QFile archive(dataFile);
    // A failed archive removal does not fail the run; its message is kept in the manifest.
    const bool removed = archive.remove();
    m_manifest.insert(QStringLiteral("archiveRemovedAfterMaterialization"), removed);
    if (!removed) {
        m_manifest.insert(QStringLiteral("archiveRemovalError"), archive.errorString());
        gatewayLog(QStringLiteral("materialization.archiveRemoveFailed path=%1 message=%2").arg(VespiraNavigationLog::quote(dataFile), archive.errorString()));
    }
    Error recordError;
    // This write records only the archive outcome, so its failure is logged and the result still
    // succeeds.
    if (!writeDownloadManifest(m_root + QLatin1Char('/') + kManifestName, m_manifest, &recordError))
        // The content is published and recorded Ready; the next run settles the archive record.
        qWarning().noquote() << QStringLiteral("Vespira materialization could not record the archive removal directory=%1 detail=%2")
                                    .arg(m_root, recordError.message);
    m_result.openablePath = finalPath;
    return finish();
}

} // namespace

// Holds the cancellation scope for the whole run. An exception from the run becomes a
// VESPIRA_MATERIALIZATION_FAILED result carrying the exception text and stage "save", built
// without the run's progress tracking.
RunResult materializeEntry(const QString& operationId, const Entry& entry, const CloudMaterializationService::RepairPlan& plan,
                        const MaterializationProgressCallback& progress, const std::atomic_bool* cancel)
{
    ScopedCancellation scope(cancel);
    try {
        return Run(operationId, entry, plan, progress, cancel).execute();
    } catch (const std::exception& e) {
        RunResult result;
        result.operationId = operationId;
        result.entryId = entry.entryId;
        result.entryName = entry.name;
        result.error = ResourceCenterVespira::Error{QStringLiteral("VESPIRA_MATERIALIZATION_FAILED"), QString::fromLocal8Bit(e.what()), 0,
                                                    QStringLiteral("save")};
        return result;
    }
}
