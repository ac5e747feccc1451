// Recovery records and the recovery notices: what the last operation left unfinished, rebuilt at the next
// start, and the ways back to a usable installation record.
#include <TarsilonSetup/InstallerRecovery.h>
#include <TarsilonSetup/InstallerWizard.h>

#include <os/KnownFolders.h>

#include <UxWidgets/UxMessageDialog.h>

#include <QAbstractButton>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLineEdit>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using tarsilon::os::KnownFolders;

namespace {

// At most this many of the newest session folders are read when looking for an uninstall record.
constexpr int kSessionScanLimit = 20;

// Relative paths are resolved against the current directory and then normalised, so "d/./x" and
// "d/y/../x" compare equal.
QString cleanAbsolute(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

} // namespace

QJsonObject readRecoveryRecord(const QString& path)
{
    // O_NOFOLLOW refuses a link as the last path part and O_NONBLOCK keeps a FIFO from blocking
    // the open; such non-regular files are then refused by S_ISREG. Every failure yields an empty
    // object.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return {};
    QByteArray bytes;
    struct stat st {};
    // A file over kRecoveryRecordLimit at fstat time is not read; the empty bytes then parse to
    // nothing.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kRecoveryRecordLimit) {
        // The size may change under us: read at most one byte past the limit and refuse what exceeds it.
        bytes.resize(int(kRecoveryRecordLimit) + 1);
        qint64 total = 0;
        while (total < bytes.size()) {
            // EINTR retries the read, end of file stops the loop, and any other error marks total
            // as -1.
            const ssize_t n = ::read(fd, bytes.data() + total, size_t(bytes.size() - total));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                if (n < 0)
                    total = -1;
                break;
            }
            total += n;
        }
        // With a limit of L, a file that grew to L+1 bytes after fstat reads L+1 and is dropped,
        // as is a read error.
        bytes.resize(total < 0 || total > kRecoveryRecordLimit ? 0 : int(total));
    }
    ::close(fd);
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    // Only a JSON object is accepted; an array, a scalar or broken text gives an empty object.
    return document.isObject() ? document.object() : QJsonObject();
}

void writeRecoveryRecord(const QString& path, const QJsonObject& record)
{
    // QSaveFile writes to a temporary file and commit replaces the target in one step, so a short
    // write leaves the previous record untouched. Failures are silent.
    const QByteArray text = QJsonDocument(record).toJson(QJsonDocument::Indented);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    if (file.write(text) != text.size()) {
        file.cancelWriting();
        return;
    }
    file.commit();
}

QString InstallerWizard::pendingRecoveryRecordPath() const
{
    // Lives in the user's generic data folder under the product key, apart from the install state
    // directory that lastOperationRecordPath uses.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(m_manifest.productKey + QStringLiteral("/InstallerRecovery/pending.json"));
}

QString InstallerWizard::lastOperationRecordPath() const
{
    return QDir(installStateDirectory(m_stateLocation)).filePath(QStringLiteral("last_operation.json"));
}

static bool recordMatchesPackage(const InstallerWizard& wizard, const QJsonObject& record)
{
    // A record speaks for this package only when its version equals the manifest's and its install
    // directory equals the recorded one after both are made absolute and cleaned.
    return record.value(QStringLiteral("version")).toString() == wizard.manifest().version
           && cleanAbsolute(record.value(QStringLiteral("installDir")).toString())
                  == cleanAbsolute(wizard.installState().installDir);
}

void InstallerWizard::writeRecoveryRecords()
{
    QJsonObject warnings;
    for (auto it = m_stepWarnings.cbegin(); it != m_stepWarnings.cend(); ++it)
        warnings.insert(it.key(), it.value());
    const auto* clearData = qobject_cast<QAbstractButton*>(m_clearUserDataCheck);
    // An uninstall that clears user data keeps its record in the session folder instead;
    // restoreUnfinishedSteps looks there when no install state is loaded. Without warnings any
    // earlier session record is removed.
    if (m_operation == InstallerOperation::Uninstall && clearData && clearData->isChecked()) {
        const QString path = sessionFilePath(QStringLiteral("recovery.json"));
        if (m_stepWarnings.isEmpty())
            QFile::remove(path);
        else
            writeRecoveryRecord(path, QJsonObject{{QStringLiteral("version"), m_manifest.version},
                                                  {QStringLiteral("operation"), QStringLiteral("uninstall")},
                                                  {QStringLiteral("warnings"), warnings}});
        return;
    }
    if (m_operation != InstallerOperation::Uninstall && requested.features.isEmpty())
        return;
    const QString path = pendingRecoveryRecordPath();
    // If the folder cannot be made, the record is silently skipped.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return;
    auto boolMap = [](const QMap<QString, bool>& map) {
        QJsonObject object;
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            object.insert(it.key(), it.value());
        return object;
    };
    // backendSummaryHash ties the record to the current content of last_operation.json, and
    // restoreUnfinishedSteps trusts the record only while that hash still matches; installDir is
    // stored as typed, since recordMatchesPackage cleans both sides.
    writeRecoveryRecord(path, QJsonObject{
                                  {QStringLiteral("version"), m_manifest.version},
                                  {QStringLiteral("installDir"), m_installDirEdit ? m_installDirEdit->text() : QString()},
                                  {QStringLiteral("operation"), installerOperationWord(m_operation)},
                                  {QStringLiteral("warnings"), warnings},
                                  {QStringLiteral("features"), boolMap(requested.features)},
                                  {QStringLiteral("tasks"), boolMap(requested.tasks)},
                                  {QStringLiteral("operationSucceeded"), m_operationSucceeded},
                                  {QStringLiteral("message"), completionMessage()},
                                  {QStringLiteral("backendSummaryHash"), fileSha256Hex(lastOperationRecordPath())},
                              });
}

void InstallerWizard::restoreUnfinishedSteps()
{
    // Both records are read up front; a missing or unreadable file yields an empty object.
    const QJsonObject pending = readRecoveryRecord(pendingRecoveryRecordPath());
    const QJsonObject last = readRecoveryRecord(lastOperationRecordPath());
    // The pending record speaks only for the backend summary it was written against.
    const QString digest = pending.value(QStringLiteral("backendSummaryHash")).toString();
    // The pending record wins when it matches the package and the backend summary is unchanged; if
    // the summary was rewritten since, the hash differs and, when the summary matches, its failed
    // or warning actions are used instead, keyed by stage.
    if (recordMatchesPackage(*this, pending) && digest == fileSha256Hex(lastOperationRecordPath())) {
        const QJsonValue succeeded = pending.value(QStringLiteral("operationSucceeded"));
        const QString message = pending.value(QStringLiteral("message")).toString();
        // A failed previous operation with a message adds a "previous_operation" entry; a missing
        // or non-bool flag adds nothing.
        if (succeeded.isBool() && !succeeded.toBool() && !message.isEmpty())
            m_stepWarnings.insert(QStringLiteral("previous_operation"), message);
        const QJsonObject warnings = pending.value(QStringLiteral("warnings")).toObject();
        // Later inserts replace an earlier entry with the same key.
        for (auto it = warnings.constBegin(); it != warnings.constEnd(); ++it)
            m_stepWarnings.insert(it.key(), it.value().toString());
    } else if (recordMatchesPackage(*this, last)) {
        for (const QJsonValue& value : last.value(QStringLiteral("actions")).toArray()) {
            const QJsonObject action = value.toObject();
            const QString status = action.value(QStringLiteral("status")).toString();
            if (status == QLatin1String("failed") || status == QLatin1String("warning"))
                m_stepWarnings.insert(action.value(QStringLiteral("stage")).toString(),
                                      action.value(QStringLiteral("detail")).toString());
        }
    }

    if (!m_installState.loaded) {
        // The product was removed: an uninstall that cleared this user's data left its record in its session.
        // Sessions of earlier runs, in this account's installer folders only (in a shared temporary folder each
        // run had one of its own).
        QFileInfoList folders;
        for (const QString& installer : ownInstallerFolders())
            folders += QDir(installer).entryInfoList({QStringLiteral("session-*")},
                                                     QDir::Dirs | QDir::NoSymLinks | QDir::NoDotAndDotDot);
        // Newest first by modification time, so the first matching record found is the most
        // recent.
        std::sort(folders.begin(), folders.end(), [](const QFileInfo& a, const QFileInfo& b) {
            return a.lastModified() > b.lastModified();
        });
        for (int i = 0; i < folders.size() && i < kSessionScanLimit; ++i) {
            const QJsonObject record =
                readRecoveryRecord(QDir(folders.at(i).absoluteFilePath()).filePath(QStringLiteral("recovery.json")));
            // Only an uninstall record of this package version counts; the first one ends the
            // search and older sessions are ignored.
            if (record.value(QStringLiteral("version")).toString() != m_manifest.version
                || record.value(QStringLiteral("operation")).toString() != QLatin1String("uninstall"))
                continue;
            const QJsonObject warnings = record.value(QStringLiteral("warnings")).toObject();
            for (auto it = warnings.constBegin(); it != warnings.constEnd(); ++it)
                m_stepWarnings.insert(it.key(), it.value().toString());
            break;
        }
    }

    if (!m_stepWarnings.isEmpty()) {
        // Deferred to the event loop, so the notice appears after the current start-up work
        // returns; the dialog is deleted right after exec.
        QTimer::singleShot(0, this, [this] {
            if (UxDialog* notice = createRecoveryNotice(QStringLiteral("previous"))) {
                notice->exec();
                delete notice;
            }
        });
    }
}

bool InstallerWizard::canRestoreSettings() const
{
    // Refused without a backend installer, or when the installed version is newer than this
    // package (compareVersions above 0).
    if (!hasBackendInstaller())
        return false;
    if (m_installState.loaded && !m_installState.version.isEmpty()
        && compareVersions(m_installState.version, m_manifest.version) > 0)
        return false;
    QFile file(installStateFilePath(m_stateLocation));
    // No state file at all leaves nothing to contradict a restore.
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // A damaged record that does not parse is what the recovery is for.
    const QJsonObject state = QJsonDocument::fromJson(file.read(kRecoveryRecordLimit + 1)).object();
    // A product key or edition that is present must match the manifest; an absent one passes.
    if (state.contains(QStringLiteral("productKey"))
        && state.value(QStringLiteral("productKey")).toString() != m_manifest.productKey)
        return false;
    if (state.contains(QStringLiteral("edition"))
        && state.value(QStringLiteral("edition")).toString() != m_manifest.featureModel.edition)
        return false;
    const QJsonValue schema = state.value(QStringLiteral("schemaVersion"));
    // An absent or non-numeric schemaVersion counts as 0; schema 2 passes, 3 is refused.
    return (schema.isDouble() ? schema.toInt() : 0) <= 2;
}

void InstallerWizard::offerConfigurationRecovery()
{
    if (!canRestoreSettings())
        return;
    UxDialog* notice = createRecoveryNotice(QStringLiteral("selection"));
    // Cancel is the notice's default; only Ok starts the restore.
    const int answer = notice->exec();
    delete notice;
    if (answer == QMessageBox::Ok)
        restoreInstallationSettings();
}

void InstallerWizard::checkInstallLocation()
{
    // Nothing to check without restore support, without a recorded directory, or when an uninstall
    // was requested; a successful probe means the location is reachable.
    if (!canRestoreSettings() || m_installState.installDir.isEmpty() || m_uninstallRequested)
        return;
    StorageVolume volume;
    if (probeStorageForPath(m_installState.installDir, &volume))
        return;
    UxDialog* notice = createRecoveryNotice(QStringLiteral("location"));
    const int answer = notice->exec();
    delete notice;
    // Retry checks again through the event loop, after this dialog is deleted and the call has
    // returned; Cancel does nothing.
    if (answer == QMessageBox::Retry) {
        QTimer::singleShot(0, this, [this] { checkInstallLocation(); });
    } else if (answer == QMessageBox::Ignore) {
        // m_locationRecovery is set first so the restore and the lock update see it: the path is
        // cleared and unlocked for a new choice, and the estimate then reflects the empty path.
        m_locationRecovery = true;
        restoreInstallationSettings();
        m_installDirEdit->clear();
        updateInstallPathLock();
        refreshDiskSpaceEstimate();
    }
}

void InstallerWizard::restoreInstallationSettings()
{
    // Any restore turns the run into a fresh Install under configuration recovery.
    m_configurationRecovery = true;
    m_operation = InstallerOperation::Install;
    QString reason;
    bool restored = false;
    if (m_stateLoaded) {
        // The saved state is used only when it loaded and holds both feature and task selections;
        // otherwise reason records why.
        if (m_installState.features.isEmpty() || m_installState.tasks.isEmpty())
            reason = tx("Installation state is missing Product Feature or Installer Task selections.");
        else
            restored = true, restoreSavedSelection(&reason);
    } else {
        reason = m_stateLoadError;
    }
    // Falls back to the pending record, usable only when it matches the package, has as many tasks
    // as are known, every feature value is a bool and every task is known with a bool value; three
    // known tasks against a record of three with one unknown id is refused.
    if (!restored) {
        const QJsonObject pending = readRecoveryRecord(pendingRecoveryRecordPath());
        const QJsonObject features = pending.value(QStringLiteral("features")).toObject();
        const QJsonObject tasks = pending.value(QStringLiteral("tasks")).toObject();
        const QStringList known = knownInstallerTaskIds();
        bool usable = recordMatchesPackage(*this, pending) && tasks.size() == known.size();
        QMap<QString, bool> featureMap;
        QMap<QString, bool> taskMap;
        for (auto it = features.constBegin(); usable && it != features.constEnd(); ++it) {
            usable = it.value().isBool();
            featureMap.insert(it.key(), it.value().toBool());
        }
        for (auto it = tasks.constBegin(); usable && it != tasks.constEnd(); ++it) {
            usable = it.value().isBool() && known.contains(it.key());
            taskMap.insert(it.key(), it.value().toBool());
        }
        QString invalid;
        // The feature model must also accept the feature map before anything is applied.
        if (usable && m_featureModel.validateSavedSelection(featureMap, &invalid)) {
            // The record stands in for the saved selection only while it is applied.
            const InstallState saved = m_installState;
            const bool savedLoaded = m_stateLoaded;
            m_installState.features = featureMap;
            m_installState.tasks = taskMap;
            m_stateLoaded = true;
            restoreSavedSelection(&invalid);
            m_installState = saved;
            m_stateLoaded = savedLoaded;
        }
    }
    // The logged reason may be empty when the saved state was restored.
    appendFrontendLog(QStringLiteral("Installation settings restore. reason=%1").arg(reason));
    showPage(InstallerWizardPage::Options);
}

QStringList InstallerWizard::incompleteStepLines() const
{
    if (m_stepWarnings.isEmpty())
        return {};
    // Uninstall gets its own wording; every other operation shares the general line.
    if (m_operation == InstallerOperation::Uninstall)
        return {tx("Uninstall cleanup is incomplete. Review the remaining items below, retry the unfinished steps, "
                   "or export a diagnostic package.")};
    return {tx("Some steps are incomplete. Review the remaining items, retry the unfinished steps, or open "
               "diagnostic details.")};
}

UxDialog* InstallerWizard::createRecoveryNotice(const QString& kind)
{
    struct Notice
    {
        const char* title;
        const char* first;
        const char* second;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton defaultButton;
        int mask;
    };
    // The "previous" notice is the default, so any unlisted kind also gets it.
    Notice notice{"Unfinished Installation Steps",
                  "The previous operation has unfinished steps. Review the details before repairing or restoring "
                  "the installation.",
                  nullptr, QMessageBox::Ok, QMessageBox::Ok, 0};
    if (kind == QLatin1String("selection"))
        notice = {"Restore Installation Settings",
                  "The previous installation settings are missing or damaged. Review the features and options to "
                  "restore this installation.",
                  "Your personal data will be kept. The installation record will be rebuilt after installation.",
                  QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel, 0};
    else if (kind == QLatin1String("location"))
        notice = {"Installation Location Unavailable",
                  "The previous installation drive is unavailable. Reconnect it and check again, or choose a new "
                  "installation location.",
                  "Choosing a new location leaves the old files untouched and replaces the installation registration "
                  "after installation.",
                  QMessageBox::Retry | QMessageBox::Ignore | QMessageBox::Cancel, QMessageBox::Cancel, 2};
    else if (kind == QLatin1String("cleanup"))
        notice = {"Unfinished Cleanup",
                  "The program has been removed. Review the remaining paths in the diagnostic details. Cleanup of "
                  "other users or machine data must keep the original selected scope.",
                  nullptr, QMessageBox::Ok, QMessageBox::Ok, 0};
    else if (kind == QLatin1String("authorization"))
        notice = {"Authorization Cancelled",
                  "Administrator authorization was cancelled. The operation has not started. You can try again.", "",
                  QMessageBox::Ok, QMessageBox::Ok, 0};

    // The dialog is created empty and filled through setters; the caller owns it, and each caller
    // here deletes it after exec.
    auto* dialog = new UxMessageDialog(QString(), QString(), QString(), notice.buttons, notice.defaultButton, window(),
                                       1);
    dialog->setMessageTitle(tx(notice.title));
    dialog->setMessageText(tx(notice.first));
    // A null second text is replaced by the incomplete-step lines, one per line.
    dialog->setMessageSecondText(notice.second ? tx(notice.second)
                                               : incompleteStepLines().join(QLatin1Char('\n')));
    if (kind == QLatin1String("location")) {
        dialog->setButtonText(QMessageBox::Ignore, tx("Choose New Location..."));
        dialog->setButtonText(QMessageBox::Retry, tx("Check Again"));
    }
    dialog->setMaskType(notice.mask);
    dialog->adjustDialogSize();
    return dialog;
}

void InstallerWizard::showUninstallCleanupNotice()
{
    // The run counts as finished when it never started (no valid start time) or its process end
    // was confirmed; otherwise, or while a follow-up runs, nothing is shown.
    const bool runFinished = !m_runStartedUtc.isValid() || m_processEndConfirmed;
    if (m_followUpRunning || !runFinished)
        return;
    if (m_operation == InstallerOperation::Uninstall) {
        UxDialog* notice = createRecoveryNotice(QStringLiteral("cleanup"));
        notice->exec();
        delete notice;
    }
    // With a backend installer the wizard then turns to a fresh Install in configuration recovery
    // on Options, whatever the operation was.
    if (hasBackendInstaller()) {
        m_configurationRecovery = true;
        m_operation = InstallerOperation::Install;
        showPage(InstallerWizardPage::Options);
    }
}
