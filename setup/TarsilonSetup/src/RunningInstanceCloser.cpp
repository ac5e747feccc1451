// Closing the running viewers of the target installation before the backend changes its files: ask over
// instance IPC, SIGTERM the ones IPC did not reach, wait, and SIGKILL what is left only with the user's
// consent. Every signal goes to a process whose executable path and start time were verified.
#include <TarsilonSetup/InstallerWizard.h>

#include <TarsilonInstanceRegistry.h>
#include <TarsilonSoloLinkClient.h>

#include <UxWidgets/UxDialogPanel.h>
#include <UxWidgets/UxMessageDialog.h>

#include <os/Elevation.h>
#include <os/ProcessTable.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSet>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <memory>
#include <unistd.h>

using tarsilon::os::ProcessEntry;
using tarsilon::os::ProcessTable;

namespace {

// How a close question was answered, for the log: one the program's end cut short was answered by no one.
QString questionAnswer()
{
    // The wording goes into the log lines of the close and force-quit questions. When the program
    // is ending, it names the cause reported by programEndCause().
    return InstallerWizard::programEnding()
               ? QStringLiteral("left unanswered: the program is ending (%1).").arg(InstallerWizard::programEndCause())
               : QStringLiteral("rejected by user.");
}

// Joins with commas and no spaces: {12, 345} gives "12,345", and an empty list gives an empty
// string.
QString joinIds(const QList<quint32>& ids)
{
    QStringList parts;
    parts.reserve(ids.size());
    for (quint32 id : ids)
        parts << QString::number(id);
    return parts.join(QLatin1Char(','));
}

// errno of reading /proc/<pid>/exe; 0 when it can be read.
int executableReadError(qint64 pid)
{
    // Only whether readlink fails matters. A path longer than 16 bytes is cut short without error,
    // and the buffer's contents are never read.
    char buffer[16];
    const QByteArray link = QByteArrayLiteral("/proc/") + QByteArray::number(pid) + QByteArrayLiteral("/exe");
    return ::readlink(link.constData(), buffer, sizeof buffer) < 0 ? errno : 0;
}

// True for a process that runs under another account while this one is not root: this account can
// neither close it nor read its executable, and removing files does not stop it. An owner that cannot be
// read (the process has gone) is left to the executable check.
bool runsUnderAnotherAccount(qint64 pid)
{
    using tarsilon::os::Elevation;
    // When elevated, no process is excluded here, so processes of other accounts are checked and
    // signalled like this account's own.
    if (Elevation::isElevated())
        return false;
    tarsilon::os::ProcessUids uids;
    if (!ProcessTable::readUids(pid, uids))
        return false;
    const quint32 acting = Elevation::effectiveUid();
    // A process counts as this account's when any of its real, effective or saved uids equals the
    // acting uid. For example, a process with real uid 1001 and effective uid 1000 is kept when
    // the acting uid is 1000.
    return uids.real != acting && uids.effective != acting && uids.saved != acting;
}

} // namespace

// Supplies the tool's name for the close dialogs and the wait countdown. Install, and any
// operation not listed, get the default noun.
QString InstallerWizard::runningToolNoun() const
{
    switch (m_operation) {
    case InstallerOperation::Uninstall:
        return tx("卸载器");
    case InstallerOperation::Repair:
        return tx("修复器");
    case InstallerOperation::Modify:
        return tx("修改器");
    default:
        return tx("安装器");
    }
}

// Returns true when a viewer was found or when the scan is uncertain. Callers therefore treat an
// uncertain scan as "still running". m_runningProcesses receives the matched entries, and every
// later SIGTERM or SIGKILL is verified against them.
bool InstallerWizard::findRunningApplicationProcesses(QList<quint32>* processIds, QString* reasons)
{
    processIds->clear();
    // Cleared on each scan, so signals only ever target entries seen by the latest scan.
    m_runningProcesses.clear();
    QStringList found;
    auto uncertain = [this, &found](const QString& reason) {
        found << reason;
        appendFrontendLog(QStringLiteral("Running application inspection uncertain: %1").arg(reason));
    };
    // Only the file-name part of the manifest's exeName is used, both for matching names and for
    // building the expected path.
    const QString exe = QFileInfo(m_manifest.exeName).fileName();
    if (exe.isEmpty()) {
        uncertain(QStringLiteral("Application path is unavailable."));
    } else if (m_closingDirectory.isEmpty()) {
        // With no directory, an Install has nothing installed yet, so it finds nothing and is not
        // uncertain. Every other operation reports the missing directory.
        if (m_operation != InstallerOperation::Install)
            uncertain(QStringLiteral("Installed application directory is unavailable."));
    } else {
        // For example, closing directory "/opt/tarsilon/" and exeName "bin/viewer" give exe
        // "viewer" and expected "/opt/tarsilon/viewer".
        const QString expected = QDir::cleanPath(QDir(QFileInfo(m_closingDirectory).absoluteFilePath()).filePath(exe));
        const qint64 self = ProcessTable::currentPid();
        ProcessTable::forEach([&](const ProcessEntry& entry) {
            // Returning true keeps the process walk going. The process itself, processes not
            // running, other names and other accounts' processes are all passed over.
            if (entry.pid == self || !entry.running || entry.name != exe || runsUnderAnotherAccount(entry.pid))
                return true;
            // An empty path means the walk could not read the executable. A read that now succeeds
            // (error 0) or a process that has gone (ENOENT) is skipped without making the scan
            // uncertain.
            if (entry.executablePath.isEmpty()) {
                const int error = executableReadError(entry.pid);
                // ENOENT: the process has gone since the walk saw it.
                if (error != 0 && error != ENOENT)
                    uncertain(QStringLiteral("pid=%1 path query errno=%2").arg(entry.pid).arg(error));
                return true;
            }
            // Both sides go through cleanPath, so only a process started from exactly this
            // installation's executable matches.
            if (QDir::cleanPath(entry.executablePath) == expected) {
                processIds->append(static_cast<quint32>(entry.pid));
                m_runningProcesses.insert(static_cast<quint32>(entry.pid), entry);
            }
            return true;
        });
    }
    if (reasons)
        *reasons = found.join(QLatin1Char('\n'));
    return !processIds->isEmpty() || !found.isEmpty();
}

void InstallerWizard::closeRunningApplications(InstallerOperation operation, const QString& installDirectory,
                                               std::function<void(bool)> done)
{
    // 1.
    m_operation = operation;
    // State for the whole run, read by the continuation methods. Resetting the cancellation and
    // the flags keeps a Stop from an earlier run from ending this one.
    m_closingDirectory = installDirectory;
    m_cancellation.reset();
    m_finishingCancel->store(false);
    m_endedByCancellation = false;
    // Remembered so leaveClosing can return to this page once the Progress page has been shown.
    const InstallerWizardPage previous = m_page;
    const QString word = installerOperationWord(operation);
    appendFrontendLog(QStringLiteral("Running application check starting. operation=%1 installDir=%2")
                          .arg(word, QDir::toNativeSeparators(installDirectory)));
    // 2.
    QList<quint32> ids;
    QString reasons;
    findRunningApplicationProcesses(&ids, &reasons);
    // Loops until a scan is certain. Pids found during an uncertain scan are not acted on. Any
    // answer other than Retry ends the run with false.
    while (!reasons.isEmpty()) {
        const auto answer = UxMessageDialog::showMessageDialog(
            window(), tx("Cannot Verify Running Application"),
            tx("The running state of Tarsilon could not be verified. Try checking again."), reasons,
            QMessageBox::Retry | QMessageBox::Cancel, QMessageBox::Retry, UxDialog::ParentMask, UxMessageSizeStandard);
        if (answer != QMessageBox::Retry)
            return done(false);
        findRunningApplicationProcesses(&ids, &reasons);
    }
    // 3.
    if (ids.isEmpty()) {
        // With nothing running, the run succeeds without showing any dialog.
        appendFrontendLog(QStringLiteral("Running application check finished. operation=%1 running=false").arg(word));
        return done(true);
    }
    // 4.
    appendFrontendLog(countedClosingLine("Running application detected. operation=%1 processCount=%2 processIds=%3", ids));
    // Both log lines use the same ids; the question itself shows only their count.
    appendFrontendLog(
        countedClosingLine("Running application close confirmation shown. operation=%1 processCount=%2 processIds=%3", ids));
    if (!confirmCloseRunningApplications(ids.size())) {
        appendFrontendLog(QStringLiteral("Running application close %1 operation=%2").arg(questionAnswer(), word));
        return done(false);
    }
    // 5.
    appendFrontendLog(QStringLiteral("Running application close confirmed. operation=%1").arg(word));
    // The Progress page is shown before any request is sent, so the countdown in
    // pollApplicationExit has a page to appear on.
    showPage(InstallerWizardPage::Progress);
    appendFrontendLog(
        countedClosingLine("Running application graceful close requested. operation=%1 processCount=%2 processIds=%3", ids));
    // False only when a viewer answered "blocked". The message has already been shown, and no
    // SIGTERM was sent.
    if (!requestRunningApplicationShutdown(ids)) {
        appendFrontendLog(QStringLiteral("Running application graceful close stopped before wait. operation=%1").arg(word));
        return done(leaveClosing(previous));
    }
    // 6.
    waitForGracefulApplicationExit(kGracefulExitMs, [this, previous, done](bool closed) {
        // The wait's answer goes to the next step together with the page to return to and the
        // caller's callback.
        continueClosingAfterGracefulWait(closed, previous, done);
    });
}

QString InstallerWizard::countedClosingLine(const char* line, const QList<quint32>& ids) const
{
    // %1 is the operation word, %2 the count and %3 the ids. For example, ids 12 and 34 produce
    // "processCount=2 processIds=12,34".
    return QString::fromLatin1(line).arg(installerOperationWord(m_operation)).arg(ids.size()).arg(joinIds(ids));
}

// Always returns false, so callers can write done(leaveClosing(previous)). The page is switched
// only when it has changed.
bool InstallerWizard::leaveClosing(InstallerWizardPage previous)
{
    if (m_page != previous)
        showPage(previous);
    return false;
}

void InstallerWizard::continueClosingAfterGracefulWait(bool closed, InstallerWizardPage previous,
                                                       const std::function<void(bool)>& done)
{
    const QString word = installerOperationWord(m_operation);
    // The program ends unasked (display gone, a signal): nothing more is asked, the run is left as Back leaves it.
    if (programEnding())
        return done(leaveClosing(previous));
    // The graceful wait succeeded, so no further scan or question follows.
    if (closed) {
        appendFrontendLog(QStringLiteral("Running application graceful close finished. operation=%1 closed=true").arg(word));
        return done(true);
    }
    // 7.
    if (m_cancellation.isRequested()) {
        appendFrontendLog(QStringLiteral("Running application preparation cancelled before backend start. operation=%1").arg(word));
        return done(leaveClosing(previous));
    }
    // 8.
    appendFrontendLog(QStringLiteral("Running application graceful close timed out. operation=%1 waitMsec=%2")
                          .arg(word)
                          .arg(kGracefulExitMs));
    // Used after any uncertain scan in this step. It only informs the user, and the run then ends
    // with false.
    auto showUncertain = [this](const QString& text) {
        UxMessageDialog::showMessageDialog(window(), tx("Cannot Verify Running Application"),
                                           tx("The running state of Tarsilon could not be verified. Try checking again."),
                                           text, QMessageBox::Ok, QMessageBox::Ok, UxDialog::ParentMask,
                                           UxMessageSizeStandard);
    };
    // A fresh scan is needed because the wait's own scans did not keep their ids.
    QList<quint32> ids;
    QString reasons;
    findRunningApplicationProcesses(&ids, &reasons);
    if (!reasons.isEmpty()) {
        showUncertain(reasons);
        return done(leaveClosing(previous));
    }
    appendFrontendLog(
        countedClosingLine("Running application remaining after graceful close. operation=%1 processCount=%2 processIds=%3", ids));
    // The viewers exited between the wait's last scan and this one.
    if (ids.isEmpty()) {
        appendFrontendLog(QStringLiteral("Running application exited after timeout check. operation=%1").arg(word));
        return done(true);
    }
    // 9.
    appendFrontendLog(
        countedClosingLine("Running application terminate confirmation shown. operation=%1 processCount=%2 processIds=%3", ids));
    // Force-quitting needs an explicit choice of the destructive button; Cancel is the default.
    if (!confirmForceQuitRunningApplications(ids.size())) {
        appendFrontendLog(QStringLiteral("Running application terminate %1 operation=%2 processCount=%3")
                              .arg(questionAnswer(), word)
                              .arg(ids.size()));
        return done(leaveClosing(previous));
    }
    // 10.
    findRunningApplicationProcesses(&ids, &reasons);
    // The scan before the question may be stale while the dialog is open. Rescanning here
    // refreshes m_runningProcesses, so SIGKILL targets only entries verified just now.
    if (!reasons.isEmpty()) {
        showUncertain(reasons);
        return done(leaveClosing(previous));
    }
    if (ids.isEmpty()) {
        appendFrontendLog(QStringLiteral("Running application exited before forced termination. operation=%1").arg(word));
        return done(true);
    }
    // 11.
    appendFrontendLog(
        countedClosingLine("Running application force terminate requested. operation=%1 processCount=%2 processIds=%3", ids));
    // The return value is ignored; whether the viewers exited is decided by the wait that follows.
    terminateRunningApplications(ids);
    // The same polling is used, but in its non-graceful form: no countdown, and a Stop is honoured
    // even at the deadline.
    waitForApplicationExitAfterTermination(kTerminationExitMs, [this, previous, done](bool exited) {
        finishClosingAfterTermination(exited, previous, done);
    });
}

void InstallerWizard::finishClosingAfterTermination(bool exited, InstallerWizardPage previous,
                                                    const std::function<void(bool)>& done)
{
    const QString word = installerOperationWord(m_operation);
    if (programEnding())
        return done(leaveClosing(previous));
    // 12.
    if (m_cancellation.isRequested()) {
        // Checked before `exited`, so a Stop wins even when every viewer has gone.
        appendFrontendLog(QStringLiteral("Running application preparation cancelled during force terminate wait. operation=%1").arg(word));
        return done(leaveClosing(previous));
    }
    // 13.
    if (exited) {
        // Every verified viewer has exited, so the backend may go on.
        appendFrontendLog(QStringLiteral("Running application force terminate finished. operation=%1 closed=true").arg(word));
        return done(true);
    }
    // 14.
    appendFrontendLog(QStringLiteral("Running application force terminate timed out. operation=%1 waitMsec=%2")
                          .arg(word)
                          .arg(kTerminationExitMs));
    // Shown once the termination wait runs out; the run then ends with false and returns to the
    // previous page.
    UxMessageDialog::showMessageDialog(this, tx("无法关闭程序"), tx("%1 仍在运行。").arg(m_manifest.displayName),
                                       tx("请手动关闭程序后再继续当前操作。"), QMessageBox::Ok, QMessageBox::Ok,
                                       UxDialog::NoMask, UxMessageSizeStandard);
    done(leaveClosing(previous));
}

// Each registry instance whose pid is among the found ids is asked over IPC to shut down. Accepted
// pids count as covered. A "blocked" answer stops everything, and any other failure falls through
// to SIGTERM. An empty id list succeeds at once.
bool InstallerWizard::requestRunningApplicationShutdown(const QList<quint32>& processIds)
{
    if (processIds.isEmpty())
        return true;
    const QString word = installerOperationWord(m_operation);
    QString registryError;
    const QList<TarsilonInstanceInfo> instances =
        TarsilonInstanceRegistry(m_manifest.userDataFolderName).readInstancesForInstallDir(m_closingDirectory, registryError);
    appendFrontendLog(QStringLiteral("Running application IPC registry lookup. operation=%1 targetProcessIds=%2 "
                                     "registeredInstances=%3 registryError=\"%4\"")
                          .arg(word, joinIds(processIds))
                          .arg(instances.size())
                          .arg(registryError));
    QSet<quint32> covered;
    const TarsilonSoloLinkClient client;
    for (const TarsilonInstanceInfo& instance : instances) {
        // Only the low 32 bits are kept, to compare with the quint32 ids from the scan.
        const auto pid = static_cast<quint32>(instance.processId & 0xffffffffu);
        // Instances outside the found ids are not asked, even when registered for this directory.
        if (!processIds.contains(pid))
            continue;
        TarsilonSoloLinkResponse response;
        QString error;
        const bool sent = client.sendMaintenanceShutdown(instance.serverName, word, kShutdownRequestMs, response, error);
        // Accepted pids are not signalled; the wait that follows checks whether they really exit.
        if (sent && response.getAccepted()) {
            covered.insert(pid);
            appendFrontendLog(QStringLiteral("Running application IPC shutdown accepted. operation=%1 processId=%2 server=%3 "
                                             "status=%4 message=\"%5\"")
                                  .arg(word)
                                  .arg(pid)
                                  .arg(instance.serverName, response.status, response.message));
        } else if (sent && response.status == QLatin1String("blocked")) {
            appendFrontendLog(QStringLiteral("Running application IPC shutdown blocked. operation=%1 processId=%2 server=%3 "
                                             "status=%4 message=\"%5\" payload=%6")
                                  .arg(word)
                                  .arg(pid)
                                  .arg(instance.serverName, response.status, response.message,
                                       QString::fromUtf8(QJsonDocument(response.payload).toJson(QJsonDocument::Compact))));
            showApplicationShutdownBlocked(response);
            // Returns at once: the remaining instances are not asked, and no SIGTERM is sent to
            // any of them.
            return false;
        } else {
            appendFrontendLog(QStringLiteral("Running application IPC shutdown not accepted. operation=%1 processId=%2 "
                                             "server=%3 ipcSucceeded=%4 status=%5 error=\"%6\" message=\"%7\"")
                                  .arg(word)
                                  .arg(pid)
                                  .arg(instance.serverName, sent ? QStringLiteral("true") : QStringLiteral("false"),
                                       response.status, error, response.message));
        }
    }
    // The found pids that no instance accepted for, including pids with no registered instance.
    QList<quint32> rest;
    for (quint32 pid : processIds) {
        if (!covered.contains(pid))
            rest << pid;
    }
    if (rest.isEmpty()) {
        appendFrontendLog(
            QStringLiteral("Running application close fully covered by IPC. operation=%1 processIds=%2").arg(word, joinIds(processIds)));
        return true;
    }
    // The window manager's close request: SIGTERM, which the viewer takes through its normal close path.
    appendFrontendLog(
        QStringLiteral("Running application WM_CLOSE fallback requested. operation=%1 processIds=%2").arg(word, joinIds(rest)));
    // Signals only pids that have an entry from the latest scan, checked again by signalVerified.
    // The signal's result is ignored; the wait decides.
    for (quint32 pid : rest) {
        const auto entry = m_runningProcesses.constFind(pid);
        if (entry != m_runningProcesses.constEnd())
            (void)ProcessTable::signalVerified(*entry, SIGTERM);
    }
    // True even when no signal could be delivered; the wait that follows decides whether the
    // viewers are gone.
    return true;
}

void InstallerWizard::waitForGracefulApplicationExit(int timeoutMs, std::function<void(bool)> then)
{
    waitForApplicationExit(timeoutMs, true, std::move(then));
}

void InstallerWizard::waitForApplicationExitAfterTermination(int timeoutMs, std::function<void(bool)> then)
{
    waitForApplicationExit(timeoutMs, false, std::move(then));
}

// One object is shared by every polling pass through the shared_ptr each timer holds. The deadline
// is therefore measured from the wait's start, not from each pass.
struct InstallerWizard::ExitWait
{
    QElapsedTimer clock;
    int timeoutMs = 0;
    bool graceful = false;
    std::function<void(bool)> then;
};

// Polls from the event loop every 100 ms until no viewer runs; `then` gets the answer. The graceful wait
// shows its countdown and decides by a last scan after the deadline, the wait after termination honours a
// Stop that came in the last pass. A lost display ends either at once (the event loop that would run the
// next pass ends with it).
void InstallerWizard::waitForApplicationExit(int timeoutMs, bool graceful, std::function<void(bool)> then)
{
    // The first pass runs at once; later passes come from the event loop.
    auto wait = std::make_shared<ExitWait>();
    wait->clock.start();
    wait->timeoutMs = timeoutMs;
    wait->graceful = graceful;
    wait->then = std::move(then);
    pollApplicationExit(wait);
}

// Checks, in order, for each pass: a program end, then the deadline, then a cancellation, then a
// scan. An uncertain scan counts as viewers still running, so it keeps the wait going.
void InstallerWizard::pollApplicationExit(const std::shared_ptr<ExitWait>& wait)
{
    QList<quint32> ids;
    if (programEnding())
        return wait->then(false);
    const qint64 elapsed = wait->clock.elapsed();
    if (elapsed >= wait->timeoutMs) {
        // At the deadline, a Stop ends only the termination wait. The graceful wait still scans
        // once more and leaves the Stop to continueClosingAfterGracefulWait.
        if (!wait->graceful && m_cancellation.isRequested())
            return wait->then(false);
        return wait->then(!findRunningApplicationProcesses(&ids, nullptr));
    }
    if (m_cancellation.isRequested())
        return wait->then(false);
    // Nothing runs any more, so the wait ends early with true.
    if (!findRunningApplicationProcesses(&ids, nullptr))
        return wait->then(true);
    if (wait->graceful) {
        const qint64 remaining = std::max<qint64>(wait->timeoutMs - elapsed, 0);
        // Seconds are rounded up, with at least 1 shown: 2300 ms left shows 3, and 0 ms left shows
        // 1.
        const int seconds = std::max<int>(1, static_cast<int>((remaining + 999) / 1000));
        m_lastProgressStage.clear();
        // Progress runs from 10 to 30 over the wait: halfway through the timeout gives 10 + 10 =
        // 20. max(timeoutMs, 1) prevents a division by zero.
        updateProgressDisplay(tx("正在等待程序退出"),
                              txn("已请求关闭所有正在运行的 %1 实例。当前仍有 %n 个实例未退出；%2会在它们退出后自动继续。剩余约 %3 秒。",
                                  int(ids.size()))
                                  .arg(m_manifest.displayName, runningToolNoun(), QString::number(seconds)),
                              10 + static_cast<int>(std::min<qint64>(20, elapsed * 20 / std::max(wait->timeoutMs, 1))));
    }
    // The wizard is the timer's context object, so no further pass runs after the wizard is
    // destroyed.
    QTimer::singleShot(100, this, [this, wait] { pollApplicationExit(wait); });
}

// Sends SIGKILL to each pid, verified against its stored entry. A pid with no stored entry is
// treated like a changed identity. Returns whether any signal was sent.
bool InstallerWizard::terminateRunningApplications(const QList<quint32>& processIds)
{
    const QString word = installerOperationWord(m_operation);
    bool any = false;
    for (quint32 pid : processIds) {
        const auto entry = m_runningProcesses.constFind(pid);
        QString error;
        const ProcessTable::SignalResult result = entry == m_runningProcesses.constEnd()
                                                      ? ProcessTable::SignalResult::IdentityChanged
                                                      : ProcessTable::signalVerified(*entry, SIGKILL, &error);
        switch (result) {
        case ProcessTable::SignalResult::Sent:
            any = true;
            appendFrontendLog(
                QStringLiteral("Running application force terminate sent. operation=%1 processId=%2").arg(word).arg(pid));
            break;
        case ProcessTable::SignalResult::Failed:
            // A failure without error text is logged as EPERM.
            appendFrontendLog(QStringLiteral("Running application force terminate failed. operation=%1 processId=%2 error=%3")
                                  .arg(word)
                                  .arg(pid)
                                  .arg(error.isEmpty() ? QStringLiteral("errno=%1").arg(EPERM) : error));
            break;
        // Covers IdentityChanged and any other result; these are logged as ESRCH.
        default:
            // The verified process is no longer there to be opened.
            appendFrontendLog(QStringLiteral("Running application force terminate open failed. operation=%1 processId=%2 error=%3")
                                  .arg(word)
                                  .arg(pid)
                                  .arg(QStringLiteral("errno=%1").arg(ESRCH)));
            break;
        }
    }
    return any;
}

bool InstallerWizard::confirmCloseRunningApplications(int count)
{
    UxMessageDialog dialog(tx("程序正在运行"), txn("检测到 %n 个 %1 实例正在运行。", count).arg(m_manifest.displayName),
                           tx("%1会先请求关闭所有实例；如果仍有实例未退出，会再询问是否强制结束所有剩余实例。").arg(runningToolNoun()),
                           QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok, this, UxMessageSizeStandard);
    dialog.setButtonText(QMessageBox::Ok, tx("关闭程序并继续"));
    dialog.setButtonText(QMessageBox::Cancel, tx("取消"));
    // Only the Ok button continues. Cancel, or closing the dialog any other way, returns false.
    return dialog.exec() == QMessageBox::Ok;
}

bool InstallerWizard::confirmForceQuitRunningApplications(int count)
{
    UxMessageDialog dialog(tx("程序未响应"), txn("仍有 %n 个 %1 实例未退出。", count).arg(m_manifest.displayName),
                           tx("Force quitting all remaining instances may cause unsaved changes to be lost. Continue with the "
                              "current operation?"),
                           QMessageBox::Cancel, QMessageBox::Cancel, this, UxMessageSizeStandard);
    dialog.setButtonText(QMessageBox::Cancel, tx("取消"));
    dialog.addCustomButton(tx("强制结束并继续"), kForceQuitButton, 1100, UxActionSemanticDestructive);
    // True only when the custom force-quit button was chosen.
    return dialog.exec() == kForceQuitButton;
}

void InstallerWizard::showApplicationShutdownBlocked(const TarsilonSoloLinkResponse& response)
{
    QString message = response.message.trimmed();
    // A viewer that gave no reason gets a default explanation.
    if (message.isEmpty())
        message = tx("The application cannot exit right now.");
    UxMessageDialog::showMessageDialog(window(), tx("Cannot Close Application"),
                                       tx("%1 is still processing unfinished tasks.").arg(m_manifest.displayName),
                                       tx("%1\n\nTry this operation again later.").arg(message), QMessageBox::Ok,
                                       QMessageBox::Ok, UxDialog::NoMask, UxMessageSizeStandard);
}
