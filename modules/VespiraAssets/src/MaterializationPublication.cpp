/*
 * Publishes an extracted download from the ".extracting" staging folder into its result folder,
 * and can undo that. An in-process gate and a lock file shared across processes allow one
 * materialisation per result folder. preparePublicationRecord writes each staging entry's identity
 * and inventory into the manifest before anything moves. moveExtractedContentsIntoVersionDir then
 * moves the entries in record order, re-checking each one first. rollbackPublication moves them
 * back in reverse order, using the same record. Test hooks can replace the move and the retry
 * sleep.
 */
#include "MaterializationPublication.h"

#include "CloudDownloadHistoryStore.h"
#include "CloudDownloadPaths.h"
#include "CloudDownloadRecords.h"
#include "MaterializationCrashPoint.h"
#include "MaterializationInventory.h"
#include "VespiraGatewayLog.h"
#include "VespiraOpenableFiles.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QMutex>
#include <QSet>
#include <QThread>
#include <QWaitCondition>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

using ResourceCenterVespira::Error;
using tarsilon::os::MoveOutcome;

namespace VespiraMaterialization {

namespace {

// The keys of the result folders whose MaterializationPathGate is alive in this process, guarded
// by gateMutex. Waiters are woken on every release.
QMutex gateMutex;
QWaitCondition gateReleased;
QSet<QString> gateKeys;

// Both hooks are read under hookMutex and copied before the call, so a hook can be replaced
// concurrently without being run while the lock is held.
QMutex hookMutex;
PublicationMoveHook moveHook;
std::function<void(int)> retrySleep;

QString stagingOf(const QString& resultFolder)
{
    return resultFolder + QStringLiteral("/.extracting");
}

// Only access-denied and busy outcomes are retried; any other failure ends the move at once.
bool isRetryable(MoveOutcome::Failure failure)
{
    return failure == MoveOutcome::AccessDenied || failure == MoveOutcome::Busy;
}

void sleepMsec(int msec)
{
    std::function<void(int)> sleep;
    {
        QMutexLocker lock(&hookMutex);
        sleep = retrySleep;
    }
    if (sleep)
        sleep(msec);
    else
        QThread::msleep(static_cast<unsigned long>(msec));
}

} // namespace

MaterializationPathGate::MaterializationPathGate(const QString& resultFolder)
{
    // Relative spellings and "./" segments normalise to one absolute clean path, so they share a
    // gate. An empty folder takes no gate, and the destructor then does nothing.
    const QString key = resultFolder.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(resultFolder).absoluteFilePath());
    if (key.isEmpty())
        return;
    QMutexLocker lock(&gateMutex);
    // Blocks until no other gate in this process holds the key. The loop re-checks after each
    // wake, since wakeAll also wakes threads waiting for other keys.
    while (gateKeys.contains(key))
        gateReleased.wait(&gateMutex);
    gateKeys.insert(key);
    m_key = key;
}

MaterializationPathGate::~MaterializationPathGate()
{
    if (m_key.isEmpty())
        return;
    QMutexLocker lock(&gateMutex);
    gateKeys.remove(m_key);
    gateReleased.wakeAll();
}

QString materializationLockPath(const QString& resultFolder)
{
    // The lock name hashes the path string exactly as passed, with SHA-256 in hex. The lock lives
    // in a ".locks" folder beside the result folder, in its parent.
    const QString digest =
        QString::fromLatin1(QCryptographicHash::hash(resultFolder.toUtf8(), QCryptographicHash::Sha256).toHex());
    return QDir::cleanPath(QFileInfo(resultFolder).absolutePath() + QStringLiteral("/.locks/materialization-")
                           + digest + QStringLiteral(".lock"));
}

QString describeLockOwner(const QLockFile& lock)
{
    return ResourceCenterVespira::lockFileErrorText(lock);
}

bool acquireMaterializationLock(const QString& resultFolder, std::unique_ptr<QLockFile>& slot, Error* error, int timeoutMs)
{
    // Releases any lock already held in the slot, so on failure the slot is left empty.
    slot.reset();
    const QString lockPath = materializationLockPath(resultFolder);
    const QString locks = QFileInfo(lockPath).absolutePath();
    // The symlink check runs both before and after mkpath, so the locks folder must end up a real
    // directory and not a link to one.
    if (QFileInfo(locks).isSymLink() || !QDir().mkpath(locks) || !QFileInfo(locks).isDir() || QFileInfo(locks).isSymLink())
        return fail(error, QStringLiteral("DIRECTORY_CREATE_FAILED"),
                    QStringLiteral("Failed to create materialization lock directory: %1").arg(locks));
    auto lock = std::make_unique<QLockFile>(lockPath);
    // With a stale time of 0, QLockFile never treats the lock as stale because of its age alone.
    lock->setStaleLockTime(0);
    if (!ResourceCenterVespira::lockInLocksFolder(*lock, lockPath, timeoutMs)) {
        fail(error, QStringLiteral("VESPIRA_MATERIALIZATION_BUSY"),
             QStringLiteral("Vespira materialization is already running for this download: %1 (%2)")
                 .arg(resultFolder, describeLockOwner(*lock)));
        return false;
    }
    slot = std::move(lock);
    return true;
}

void releaseMaterializationLock(const QString& resultFolder, std::unique_ptr<QLockFile>& slot)
{
    if (!slot)
        return;
    const QString locks = QFileInfo(materializationLockPath(resultFolder)).absolutePath();
    slot.reset(); // unlocks and removes the lock file
    // The shared locks folder is removed only when no other lock file remains in it.
    ResourceCenterVespira::removeLocksFolderIfEmpty(locks);
}

bool writeDownloadManifest(const QString& path, const QJsonObject& manifest, Error* error)
{
    // Only the stored copy gains committedAtUtc, mirrored from materializedAtUtc when the state is
    // Ready. The caller's object is left unchanged.
    QJsonObject stored = manifest;
    if (manifest.value(QLatin1String("materializationState")).toString() == QLatin1String("Ready")
        && manifest.contains(QLatin1String("materializedAtUtc")))
        stored.insert(QStringLiteral("committedAtUtc"), manifest.value(QLatin1String("materializedAtUtc")));
    QString text;
    if (CloudDownloadHistoryStore::writeCopy(path, stored, &text, false))
        return true;
    return fail(error, QStringLiteral("DOWNLOAD_STORAGE_FAILED"), text);
}

QString describeFileAttributes(const QString& path)
{
    struct stat st {};
    // lstat reports a link's own mode rather than its target's. On failure the all-ones 32-bit
    // value is returned, together with errno.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("4294967295(error=%1)").arg(errno);
    return QStringLiteral("%1(error=0)").arg(quint32(st.st_mode));
}

void setPublicationMoveHook(const PublicationMoveHook& hook)
{
    QMutexLocker lock(&hookMutex);
    moveHook = hook;
}

void setPublicationRetrySleep(const std::function<void(int)>& sleep)
{
    QMutexLocker lock(&hookMutex);
    retrySleep = sleep;
}

bool movePublicationEntry(const QString& source, const QString& target, Error* error, int* osError,
                          MoveOutcome::Failure* failure)
{
    gatewayLog(QStringLiteral("materialization.move source=%1 target=%2").arg(source, target));
    PublicationMoveHook hook;
    {
        QMutexLocker lock(&hookMutex);
        hook = moveHook;
    }
    // A hook that returns nullopt falls through to the real move. Any value it returns is used as
    // the outcome and nothing on disk is touched.
    std::optional<MoveOutcome> injected = hook ? hook(source, target) : std::nullopt;
    const MoveOutcome outcome = injected ? *injected
                                         : tarsilon::os::moveNoReplaceWriteThrough(toExtendedLengthPath(source),
                                                                                   toExtendedLengthPath(target));
    if (failure)
        *failure = outcome.failure;
    // osError is 0 on success and the outcome's errno otherwise.
    if (osError)
        *osError = outcome.ok() ? 0 : outcome.errorNumber;
    if (outcome.ok())
        return true;
    gatewayLog(QStringLiteral("materialization.moveFailed source=%1 target=%2 errno=%3 sourceAttributes=%4 "
                              "targetAttributes=%5 sourceParentAttributes=%6 targetParentAttributes=%7")
                   .arg(source, target, QString::number(outcome.errorNumber), describeFileAttributes(source),
                        describeFileAttributes(target), describeFileAttributes(QFileInfo(source).absolutePath()),
                        describeFileAttributes(QFileInfo(target).absolutePath())));
    // The outcome's own text is preferred; strerror of the errno is used only when that text is
    // empty.
    const QString reason = outcome.errorText.isEmpty() ? QString::fromLocal8Bit(std::strerror(outcome.errorNumber))
                                                       : outcome.errorText;
    return fail(error, QStringLiteral("FILE_COMMIT_FAILED"),
                QStringLiteral("Publication move failed source=%1 target=%2 %3")
                    .arg(source, target, QStringLiteral("errno=%1 reason=%2").arg(outcome.errorNumber).arg(reason.trimmed())));
}

bool preparePublicationRecord(const QString& resultFolder, const QString& relativeOpenablePath, QJsonObject& manifest,
                              Error* error)
{
    // Version 2 is the only version validatePublicationRecord accepts.
    QJsonObject record{{QStringLiteral("version"), 2}};
    const QString staging = stagingOf(resultFolder);
    const QString stagingIdentity = publicationEntryIdentity(staging, error);
    // An empty identity means the read failed and `error` is already set.
    if (stagingIdentity.isEmpty())
        return false;
    record.insert(QStringLiteral("stagingIdentity"), stagingIdentity);
    record.insert(QStringLiteral("relativeOpenablePath"), relativeOpenablePath);
    QJsonArray entries;
    // Unsorted listing order. The record keeps this order, and both the moves and the rollback
    // follow it.
    for (const QString& name : folderEntries(staging, false)) {
        const QString existing = resultFolder + QLatin1Char('/') + name;
        // Any name that already exists in the result folder aborts before the manifest is written,
        // so nothing has moved yet.
        if (isPresent(existing))
            return fail(error, QStringLiteral("VESPIRA_RESULT_CONFLICT"),
                        QStringLiteral("Publication destination already exists path=%1; existing content preserved.").arg(existing));
        const QString source = staging + QLatin1Char('/') + name;
        const QString identity = publicationEntryIdentity(source, error);
        if (identity.isEmpty())
            return false;
        QJsonArray inventory;
        if (!collectPublicationInventory(source, &inventory, error))
            return false;
        entries.append(QJsonObject{{QStringLiteral("name"), name},
                                   {QStringLiteral("identity"), identity},
                                   {QStringLiteral("inventory"), inventory}});
    }
    record.insert(QStringLiteral("entries"), entries);
    // The caller's manifest is changed even if the write below fails. The state stays
    // NotMaterialized, without an openable path, until publication finishes. Writing the record
    // before any move leaves a plan on disk that recovery can use after a crash.
    manifest.insert(QStringLiteral("materializationPublication"), record);
    manifest.insert(QStringLiteral("materializationState"), QStringLiteral("NotMaterialized"));
    manifest.remove(QStringLiteral("relativeOpenablePath"));
    return writeDownloadManifest(resultFolder + QStringLiteral("/download-manifest.json"), manifest, error);
}

bool validatePublicationRecord(const QString& resultFolder, const QJsonObject& record, QJsonArray* entries, Error* error)
{
    const QString staging = stagingOf(resultFolder);
    const QJsonArray list = record.value(QLatin1String("entries")).toArray();
    if (entries)
        *entries = list;
    const QString identity = publicationEntryIdentity(staging, error);
    if (identity.isEmpty())
        return false;
    // The version must be the JSON number 2: isDouble rejects the string "2". The staging identity
    // must match the current staging folder, so a record taken from another staging folder is
    // refused.
    bool valid = record.value(QLatin1String("version")).toInt(-1) == 2 && record.value(QLatin1String("version")).isDouble()
                 && record.value(QLatin1String("entries")).isArray() && !list.isEmpty()
                 && record.value(QLatin1String("stagingIdentity")).toString().trimmed() == identity;
    QSet<QString> names;
    for (int i = 0; valid && i < list.size(); ++i) {
        const QJsonObject entry = list.at(i).toObject();
        const QString name = entry.value(QLatin1String("name")).toString();
        QStringList parts;
        // Each name must be one safe path segment and must not be ".extracting" in any case. Names
        // must be unique once case-folded, so "A" and "a" clash. Each entry also needs a non-empty
        // identity and inventory.
        valid = isSafeRelativePath(name, &parts) && parts.size() == 1 && parts.first() == name
                && name.compare(QLatin1String(".extracting"), Qt::CaseInsensitive) != 0 && !names.contains(name.toCaseFolded())
                && !entry.value(QLatin1String("identity")).toString().trimmed().isEmpty()
                && !entry.value(QLatin1String("inventory")).toArray().isEmpty();
        // A name is inserted only after it is checked, so a duplicate is caught at its second
        // occurrence.
        names.insert(name.toCaseFolded());
    }
    if (valid)
        return true;
    return fail(error, QStringLiteral("VESPIRA_PUBLICATION_IDENTITY_FAILED"),
                QStringLiteral("Publication recovery record does not match staging path=%1; files preserved.").arg(staging));
}

bool moveExtractedContentsIntoVersionDir(const QString& resultFolder, const QJsonObject& record, Error* error)
{
    QJsonArray entries;
    if (!validatePublicationRecord(resultFolder, record, &entries, error))
        return false;
    // These are the waits before retries 1 to 3. Since attempt < 4, there are at most four moves
    // per entry and 3.5 s of waiting in total.
    static const int delays[] = {500, 1000, 2000};
    const QString staging = stagingOf(resultFolder);
    for (int index = 0; index < entries.size(); ++index) {
        const QJsonObject entry = entries.at(index).toObject();
        const QString name = entry.value(QLatin1String("name")).toString();
        const QString source = staging + QLatin1Char('/') + name;
        const QString target = resultFolder + QLatin1Char('/') + name;
        // Identity and inventory are re-checked against the record before each move, so a source
        // that changed stays in staging.
        const QString identity = publicationEntryIdentity(source, error);
        if (identity.isEmpty())
            return false;
        if (identity != entry.value(QLatin1String("identity")).toString().trimmed())
            return fail(error, QStringLiteral("VESPIRA_PUBLICATION_IDENTITY_FAILED"),
                        QStringLiteral("Publication source changed path=%1; files preserved.").arg(source));
        if (!verifyPublicationInventory(source, entry, error))
            return false;
        QStringList failures;
        for (int attempt = 1;; ++attempt) {
            Error moveError;
            MoveOutcome::Failure failure = MoveOutcome::None;
            int osError = 0;
            if (movePublicationEntry(source, target, &moveError, &osError, &failure)) {
                if (attempt > 1)
                    qWarning().noquote() << QStringLiteral("materialization.moveRecovered source=%1 target=%2 retries=%3 failures=[%4]")
                                                .arg(source, target, QString::number(attempt - 1),
                                                     failures.join(QStringLiteral("; ")));
                break;
            }
            failures << QStringLiteral("attempt=%1 %2").arg(attempt).arg(moveError.message);
            if (isRetryable(failure) && attempt < 4) {
                const int delay = delays[attempt - 1];
                gatewayLog(QStringLiteral("materialization.moveRetry source=%1 target=%2 retry=%3 delayMsec=%4 errno=%5")
                               .arg(source, target, QString::number(attempt), QString::number(delay),
                                    QString::number(osError)));
                sleepMsec(delay);
                // The source is verified again after the wait, since it may have changed
                // meanwhile. On failure, the earlier move errors are appended to the message.
                if (!verifyPublicationInventory(source, entry, error)) {
                    if (error)
                        error->message += QStringLiteral(" precedingMoveFailures=[%1]").arg(failures.join(QStringLiteral("; ")));
                    return false;
                }
                continue;
            }
            // This is a non-retryable failure or the fourth retryable one. The last move error is
            // returned, and its code is replaced only when the retries ran out.
            if (error) {
                *error = moveError;
                if (isRetryable(failure))
                    error->code = QStringLiteral("FILE_COMMIT_RETRIES_EXHAUSTED");
                error->message += QStringLiteral(" attempts=%1 failures=[%2]").arg(attempt).arg(failures.join(QStringLiteral("; ")));
            }
            return false;
        }
        // Crash points are numbered from 1, one after each entry that has been moved.
        crashPoint(QStringLiteral("after-move-%1").arg(index + 1));
    }
    return true;
}

bool rollbackPublication(const QString& resultFolder, const QJsonObject& record, Error* error)
{
    QJsonArray entries;
    if (!validatePublicationRecord(resultFolder, record, &entries, error))
        return false;
    const QString staging = stagingOf(resultFolder);
    // Reverse order undoes the forward moves, last first.
    for (int i = entries.size() - 1; i >= 0; --i) {
        const QJsonObject entry = entries.at(i).toObject();
        const QString name = entry.value(QLatin1String("name")).toString();
        const QString source = staging + QLatin1Char('/') + name;
        const QString target = resultFolder + QLatin1Char('/') + name;
        const bool inStaging = isPresent(source);
        const bool inResult = isPresent(target);
        const QString present = inStaging ? source : target;
        const QString identity = publicationEntryIdentity(present, error);
        if (identity.isEmpty())
            return false;
        // An entry must be in exactly one place and keep its recorded identity; otherwise nothing
        // further is moved.
        if (inStaging == inResult || identity != entry.value(QLatin1String("identity")).toString().trimmed())
            return fail(error, QStringLiteral("VESPIRA_RESULT_CONFLICT"),
                        QStringLiteral("Publication recovery ownership conflict source=%1 target=%2; files preserved.")
                            .arg(source, target));
        if (!verifyPublicationInventory(present, entry, error))
            return false;
        // Entries still in staging are left where they are; only those in the result folder are
        // moved back.
        if (inResult && !movePublicationEntry(target, source, error))
            return false;
    }
    gatewayLog(QStringLiteral("materialization.rollbackSucceeded directory=%1").arg(resultFolder));
    return true;
}

} // namespace VespiraMaterialization
