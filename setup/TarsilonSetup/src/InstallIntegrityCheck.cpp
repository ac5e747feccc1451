// The wizard's integrity check of an installed directory: the file list, the files (on a worker thread)
// and the desktop shortcut.
#include <TarsilonSetup/InstallerWizard.h>

#include <QApplication>
#include <QDir>
#include <QThread>

#include <memory>

void InstallerWizard::checkInstallationIntegrity(const QString& installDir, IntegrityDone done)
{
    QList<IntegrityIssue> issues;
    QList<InstallFileManifestEntry> entries;
    QString error;
    if (!loadInstallFileManifest(m_manifestDirectory, m_manifest, &entries, &error)) {
        addIntegrityIssue(issues, IntegrityCategoryFileList, IntegrityFileListUnavailable, tx("完整安装文件清单不可用"),
                          QDir::toNativeSeparators(QDir(m_manifestDirectory).filePath(QLatin1String(kInstallFileManifestName))),
                          error, false);
        finishIntegrityCheck(issues, done);
        return;
    }
    IntegrityScope scope{installDir, m_featureModel.selectedDeliveryComponents(m_installState.features),
                         m_installState.tasks};
    // Hashing a whole installation takes seconds: the files are read on a worker while the event loop
    // keeps the window painted, and the check goes on when the worker's end reaches that loop. The wizard
    // takes no input meanwhile. Written by the worker, read after its finished signal.
    struct Findings
    {
        QList<IntegrityIssue> issues;
        bool offGui = false;
    };
    auto findings = std::make_shared<Findings>();
    const QThread* gui = QThread::currentThread();
    QThread* worker = QThread::create([findings, gui, entries, scope, gate = m_integrityWorkerGate] {
        if (gate)
            gate();
        findings->offGui = QThread::currentThread() != gui;
        verifyInstalledFiles(entries, scope, &findings->issues);
    });
    // A child: the wizard's end, and with it a lost display's stop, waits for it.
    worker->setParent(this);
    const bool wasEnabled = isEnabled();
    setEnabled(false);
    QApplication::setOverrideCursor(Qt::BusyCursor);
    m_integrityCheckRunning = true;
    connect(worker, &QThread::finished, this, [this, worker, findings, wasEnabled, done] {
        worker->deleteLater();
        m_integrityCheckRunning = false;
        QApplication::restoreOverrideCursor();
        setEnabled(wasEnabled);
        m_integrityOffGuiThread = findings->offGui;
        finishIntegrityCheck(findings->issues, done);
    });
    worker->start();
}

void InstallerWizard::finishIntegrityCheck(QList<IntegrityIssue> issues, const IntegrityDone& done)
{
    if (m_installState.tasks.value(QStringLiteral("desktopicon"), false)) {
        QString shortcutError;
        const DesktopShortcut::Plan shortcutPlan = plannedDesktopShortcut(&shortcutError);
        if (!shortcutError.isEmpty() || !DesktopShortcut::verify(shortcutPlan).succeeded) {
            const QString path = shortcutPlan.shortcutPath.isEmpty()
                                     ? QStringLiteral("Public Desktop")
                                     : QDir::toNativeSeparators(shortcutPlan.shortcutPath);
            addIntegrityIssue(issues, IntegrityCategoryShortcut, IntegrityShortcutInvalid, tx("桌面快捷方式"), path,
                              tx("The desktop shortcut is missing, unreadable, or does not match this installation."),
                              false);
        }
    }
    done(issues);
}
