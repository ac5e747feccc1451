#pragma once

#include <TarsilonSetup/InstallerWizard.h>

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <memory>

// Access to the wizard's outcome fields, so that a test can end an operation as the backend code would.
class InstallerWizardTestAccess
{
public:
    static void complete(InstallerWizard& wizard, bool succeeded, InstallerOutcomeKind kind,
                         const QString& message = {}, int exitCode = 0)
    {
        wizard.completeOperation(succeeded, kind, message, exitCode);
    }
    static void setResult(InstallerWizard& wizard, const BackendOperationResult& result)
    {
        wizard.m_operationResult = result;
    }
    static BackendOperationResult& result(InstallerWizard& wizard) { return wizard.m_operationResult; }
    static void setRestartRequired(InstallerWizard& wizard, bool required) { wizard.m_restartRequired = required; }
    static void setEndedByCancellation(InstallerWizard& wizard, bool ended) { wizard.m_endedByCancellation = ended; }
    static void setProcessEndConfirmed(InstallerWizard& wizard, bool confirmed) { wizard.m_processEndConfirmed = confirmed; }
    // A success removes the session and its frontend log; a test that reads later log lines points the log
    // at a file it keeps.
    static void setFrontendLogPath(InstallerWizard& wizard, const QString& path) { wizard.m_frontendLogPath = path; }
    static QString maintenanceSummary(const InstallerWizard& wizard) { return wizard.maintenanceSummary(); }
    // One scan for running viewers of `installDirectory`, as the closing flow makes it for `operation`.
    static bool scanRunningViewers(InstallerWizard& wizard, InstallerOperation operation, const QString& installDirectory,
                                   QList<quint32>* processIds, QString* reasons)
    {
        wizard.m_operation = operation;
        wizard.m_closingDirectory = installDirectory;
        return wizard.findRunningApplicationProcesses(processIds, reasons);
    }
    // Runs on the integrity check's worker before it reads the files.
    static void setIntegrityWorkerGate(InstallerWizard& wizard, std::function<void()> gate)
    {
        wizard.m_integrityWorkerGate = std::move(gate);
    }
    static void setStepWarning(InstallerWizard& wizard, const QString& step, const QString& detail)
    {
        wizard.m_stepWarnings.insert(step, detail);
    }
};

namespace completionfixture {

// A valid backend result of `status` with one action per "stage:status" text.
BackendOperationResult result(const QString& status, const QStringList& actions);

// The shipped manifest (version 1.0.0) written into `folder`/package, with an empty backend beside it so
// that the wizard finds one; the manifest's path.
QString packageIn(const QString& folder);

// A wizard of `manifestPath` started without arguments.
std::unique_ptr<InstallerWizard> wizard(const QString& manifestPath);

} // namespace completionfixture
