// The Completion page's elevated retries: the desktop shortcut and the installation record, each done by
// the setup program in a worker mode that reports over a retry report channel.
#include <TarsilonSetup/InstallerRetryReport.h>
#include <TarsilonSetup/InstallerWizard.h>

#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxStyleButton.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

namespace {

// A runner for the worker and its channel (owned by the runner); the channel answers only the runner's
// process. False when listening failed (the channel's error text tells why).
bool startRetryChannel(QObject* owner, BackendRunner** runner, InstallerRetryReport** report)
{
    *runner = new BackendRunner(owner);
    *report = new InstallerRetryReport(*runner);
    // The QPointer lets the provider return 0 once the runner has been deleted instead of
    // dereferencing it, and 0 makes the channel wait rather than accept a client.
    QPointer<BackendRunner> guarded(*runner);
    return (*report)->listen([guarded] { return guarded ? guarded->launcherPid() : 0u; });
}

// Passing this process's pid lets sendRetryReport confirm in the worker that the channel's server
// is this wizard.
QStringList channelArguments(const InstallerRetryReport* report)
{
    return {QStringLiteral("--report-channel=") + report->serverName(),
            QStringLiteral("--report-process=%1").arg(QCoreApplication::applicationPid())};
}

} // namespace

// An explicitly set program takes precedence; otherwise the worker is this executable.
QString InstallerWizard::retryWorkerProgram() const
{
    return m_retryWorkerProgram.isEmpty() ? QCoreApplication::applicationFilePath() : m_retryWorkerProgram;
}

// Starts the worker asynchronously; the outcome is handled in onDesktopShortcutRetryFinished once
// the runner thread finishes.
void InstallerWizard::retryDesktopShortcut()
{
    if (m_followUpRunning || !m_retriesAllowed)
        return;
    // This flag is set before the state checks below, so it is true even when no worker is
    // actually started.
    m_retryWorkerRan = true;
    if (!m_operationSucceeded || !m_desktopShortcutFailed || !beginStepRetry(QStringLiteral("desktop_shortcut")))
        return;
    BackendRunner* runner = nullptr;
    InstallerRetryReport* report = nullptr;
    QStringList arguments{QStringLiteral("--retry-desktop-shortcut")};
    // A listen failure does not stop this retry. The worker starts without channel arguments, and
    // the finish handler records the empty report and the channel's error text.
    if (startRetryChannel(this, &runner, &report))
        arguments += channelArguments(report);
    runner->configure(retryWorkerProgram(), arguments, QFileInfo(retryWorkerProgram()).absolutePath(), false);
    // It runs from this program's folder: held while it runs, also when this process has ended first.
    runner->setHeldFolder(QFileInfo(retryWorkerProgram()).absolutePath());
    // The runner is a QThread. The handler runs in this object's thread, and it receives report
    // because the runner owns it.
    connect(runner, &QThread::finished, this,
            [this, runner, report] { onDesktopShortcutRetryFinished(runner, report); });
    runner->start();
    // Zero-delay timer: the follow-up card is rebuilt on a later event-loop pass, after this call
    // has returned.
    QTimer::singleShot(0, this, [this] { buildFollowUpCard(); });
}

void InstallerWizard::onDesktopShortcutRetryFinished(BackendRunner* runner, InstallerRetryReport* report)
{
    // The fields below are added to the report, or to an empty object when none arrived, so the
    // log line always says whether a report came and why not.
    QJsonObject record = report->report();
    record.insert(QStringLiteral("reportReceived"), !report->report().isEmpty());
    record.insert(QStringLiteral("transportError"), report->errorString());
    record.insert(QStringLiteral("workerExitCode"), runner->exitCode());
    record.insert(QStringLiteral("launcherError"), runner->errorText());
    const QByteArray line = QJsonDocument(record).toJson(QJsonDocument::Compact);
    appendFrontendLog(QStringLiteral("Retry worker report: %1").arg(QString::fromUtf8(line)));
    if (!QFileInfo::exists(sessionDirectory()))
        createSessionDirectory();
    QFile file(sessionFilePath(QStringLiteral("retry_worker_report.jsonl")));
    // A write counts as successful only if all bytes, including the two-byte "\r\n", were written
    // and flushed.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append) || file.write(line + "\r\n") != line.size() + 2
        || !file.flush())
        appendFrontendLog(QStringLiteral("Retry report file could not be saved: %1").arg(file.errorString()));
    file.close();

    DesktopShortcut::Result result;
    // Success is judged from the exit code alone, and the stage carries that code as text.
    result.succeeded = runner->exitCode() == 0;
    result.stage = QString::number(runner->exitCode());
    result.detail = runner->errorText();
    logDesktopShortcutCheck(QStringLiteral("retry_worker_exit"), desktopShortcutPlan(nullptr), result, true);

    // Any state other than Started means the worker's end is known.
    m_processEndConfirmed = runner->runState() != BackendRunState::Started;
    // Deleting the runner also deletes report, which is its child, so neither may be used after
    // control returns to the event loop.
    runner->deleteLater();
    m_runningRetryStep.clear();
    m_followUpRunning = false;

    applyDesktopShortcutOutcome(QStringLiteral("after_retry"));
    captureDiagnostics(m_operationSucceeded);
    auto showOutcome = [this] {
        m_nextButton->setEnabled(true);
        buildResultSection();
        m_title->setText(completionTitle());
        buildFollowUpCard();
    };
    // A non-repair operation shows its outcome at once. A repair first waits for the asynchronous
    // integrity check, whose callback records the issues and rebuilds the repair result.
    if (m_operation != InstallerOperation::Repair) {
        showOutcome();
        return;
    }
    // A repair's result is checked again; the page follows the check.
    checkInstallationIntegrity(completionInstallDirectory(), [this, showOutcome](const QList<IntegrityIssue>& issues) {
        repairIssuesAfter = issues;
        buildRepairResult();
        showOutcome();
    });
}

// The retry needs a pending installation state file to exist, and beginStepRetry must accept the
// step.
void InstallerWizard::retryInstallationRecord()
{
    if (m_followUpRunning || !m_retriesAllowed || !QFileInfo::exists(pendingInstallStateFilePath(m_stateLocation))
        || !beginStepRetry(QStringLiteral("installer_state")))
        return;
    BackendRunner* runner = nullptr;
    InstallerRetryReport* report = nullptr;
    // On a listen failure, the report's error text is read before the runner (and with it the
    // report) is scheduled for deletion.
    if (!startRetryChannel(this, &runner, &report)) {
        const QString error = report->errorString();
        runner->deleteLater();
        finishStepRetry(QStringLiteral("installer_state"), false, error);
        return;
    }
    runner->configure(retryWorkerProgram(), QStringList{QStringLiteral("--retry-install-state")} + channelArguments(report),
                      QFileInfo(retryWorkerProgram()).absolutePath(), false);
    runner->setHeldFolder(QFileInfo(retryWorkerProgram()).absolutePath());
    // The elevation target is the folder the installation state is written to.
    runner->setElevationTarget(installStateDirectory(m_stateLocation));
    connect(runner, &QThread::finished, this,
            [this, runner, report] { onInstallationRecordRetryFinished(runner, report); });
    runner->start();
}

void InstallerWizard::onInstallationRecordRetryFinished(BackendRunner* runner, InstallerRetryReport* report)
{
    m_processEndConfirmed = runner->runState() != BackendRunState::Started;
    InstallState loaded;
    QString loadError;
    // Success needs a worker that finished with exit code 0 and state that reads back with this
    // manifest's version and exactly the requested features and tasks.
    const bool finished = runner->runState() == BackendRunState::Finished && runner->exitCode() == 0;
    const bool readable = loadInstallState(m_stateLocation, m_manifest, m_featureModel, &loaded, &loadError);
    const bool succeeded = finished && readable && loaded.loaded && loaded.version == m_manifest.version
                           && loaded.features == requested.features && loaded.tasks == requested.tasks;
    // A load error takes precedence over the detail the worker sent.
    const QString detail = loadError.isEmpty() ? report->report().value(QStringLiteral("detail")).toString() : loadError;
    if (succeeded) {
        m_installState = loaded;
        m_stateLoaded = true;
        m_stateLoadError.clear();
        m_stateFromRegistration = false;
    }
    runner->deleteLater();
    finishStepRetry(QStringLiteral("installer_state"), succeeded, detail);
}
