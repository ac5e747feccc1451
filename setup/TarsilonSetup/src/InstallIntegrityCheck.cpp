// The wizard's integrity check of an installed directory: the file list, the files (on a worker thread)
// and the desktop shortcut.
#include <TarsilonSetup/InstallerWizard.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QThread>

#include <memory>

QList<IntegrityIssue> InstallerWizard::checkInstallationIntegrity(const QString& installDir)
{
    QList<IntegrityIssue> issues;
    QList<InstallFileManifestEntry> entries;
    QString error;
    if (!loadInstallFileManifest(m_manifestDirectory, m_manifest, &entries, &error)) {
        addIntegrityIssue(issues, IntegrityCategoryFileList, IntegrityFileListUnavailable, tx("完整安装文件清单不可用"),
                          QDir::toNativeSeparators(QDir(m_manifestDirectory).filePath(QLatin1String(kInstallFileManifestName))),
                          error, false);
    } else {
        IntegrityScope scope{installDir, m_featureModel.selectedDeliveryComponents(m_installState.features),
                             m_installState.tasks};
        // Hashing a whole installation takes seconds: the files are read on a worker while the event loop
        // keeps the window painted. The wizard takes no input meanwhile.
        const QThread* gui = QThread::currentThread();
        bool offGui = false;
        std::unique_ptr<QThread> worker(QThread::create([&] {
            offGui = QThread::currentThread() != gui;
            verifyInstalledFiles(entries, scope, &issues);
        }));
        QEventLoop loop;
        connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
        const bool wasEnabled = isEnabled();
        setEnabled(false);
        QApplication::setOverrideCursor(Qt::BusyCursor);
        worker->start();
        if (!worker->isFinished())
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        worker->wait();
        QApplication::restoreOverrideCursor();
        setEnabled(wasEnabled);
        m_integrityOffGuiThread = offGui;
    }

    if (m_installState.tasks.value(QStringLiteral("desktopicon"), false)) {
        QString shortcutError;
        const DesktopShortcut::Specification specification = plannedDesktopShortcut(&shortcutError);
        if (!shortcutError.isEmpty() || !DesktopShortcut::verify(specification).succeeded) {
            const QString path = specification.shortcutPath.isEmpty()
                                     ? QStringLiteral("Public Desktop")
                                     : QDir::toNativeSeparators(specification.shortcutPath);
            addIntegrityIssue(issues, IntegrityCategoryShortcut, IntegrityShortcutInvalid, tx("桌面快捷方式"), path,
                              tx("The desktop shortcut is missing, unreadable, or does not match this installation."),
                              false);
        }
    }
    return issues;
}
