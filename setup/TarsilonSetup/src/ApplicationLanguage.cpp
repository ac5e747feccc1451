// The viewer's start language: the installation language written into the user's settings file.
#include <TarsilonSetup/InstallerWizard.h>
#include <TarsilonSetup/UserDataSteps.h>

#include "SetupScriptRun.h"

#include <os/Elevation.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QString perUserConfigBase()
{
    // When elevated, the settings belong to the invoking user's "~/.config" rather than root's.
    // Without a known invoking user, this process's own generic config location is used.
    if (tarsilon::os::Elevation::isElevated()) {
        if (const auto user = tarsilon::os::Elevation::invokingUser())
            return QDir::cleanPath(QDir(user->home).filePath(QStringLiteral(".config")));
    }
    return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
}

QString applicationSettingsPath(const InstallerManifest& manifest)
{
    // For example, a user data folder "App" and a settings file "app.ini" give "<config
    // base>/App/app.ini".
    return QDir(perUserConfigBase()).filePath(manifest.userDataFolderName + QLatin1Char('/') + manifest.settingsFileName);
}

QString applicationSettingsTemplatePath(const FinishingStepContext& context)
{
    return QDir(context.installDirectory)
        .filePath(context.manifest.defaultConfigFolderName + QLatin1Char('/') + context.manifest.settingsFileName);
}

FinishingStepResult initializeApplicationLanguageStep(const FinishingStepContext& context, const QString& templatePath)
{
    FinishingStepResult result;
    // The error is set in advance, so every early return carries it; only the successful end
    // clears it.
    result.error = QCoreApplication::translate("InstallerWizard", "无法写入应用启动语言配置：%1")
                       .arg(QDir::toNativeSeparators(applicationSettingsPath(context.manifest)));
    // This returns a copy of the result with ok still false, after logging a short reason tag.
    const auto failed = [&result](const char* reason) {
        result.logLines << QStringLiteral("Application language update failed. reason=%1").arg(QLatin1String(reason));
        return result;
    };
    // The script's temporary folder is created inside the session folder, so that folder must
    // already exist.
    if (context.sessionDirectory.isEmpty() || !QFileInfo(context.sessionDirectory).isDir())
        return failed("prepare_script");

    SetupScriptJob job;
    job.resource = QStringLiteral(":/installer/InitializeUserSettings.sh");
    job.scriptName = QStringLiteral("initialize.sh");
    job.folderParent = context.sessionDirectory;
    job.folderTemplate = QStringLiteral("initial-settings-XXXXXX");
    job.startTimeoutMs = 0;
    // The script gets 30 s to finish, and another 30 s is allowed after it is killed.
    job.finishTimeoutMs = 30000;
    job.killWaitMs = 30000;
    job.parameters = {
        {QStringLiteral("TemplatePath"), templatePath},
        {QStringLiteral("UserDataFolderName"), context.manifest.userDataFolderName},
        {QStringLiteral("SettingsFileName"), context.manifest.settingsFileName},
        {QStringLiteral("Language"), context.languageLocale},
    };
    job.runAs = perUserScriptAccount();

    const SetupScriptOutcome outcome = runSetupScript(job);
    // Each failed stage maps to its own log tag; a failure to start and a timeout share one tag.
    switch (outcome.stage) {
    case SetupScriptOutcome::Stage::PrepareFailed:
        return failed("prepare_script");
    case SetupScriptOutcome::Stage::WriteFailed:
        return failed("write_script");
    case SetupScriptOutcome::Stage::StartOrWaitFailed:
        return failed("script_timeout_or_start");
    case SetupScriptOutcome::Stage::Finished:
        break;
    }
    result.logLines << QStringLiteral("Application language script finished. exitCode=%1 output=%2 error=%3")
                           .arg(outcome.exitCode)
                           .arg(QString::fromUtf8(outcome.standardOutput).trimmed(),
                                QString::fromUtf8(outcome.standardError).trimmed());
    // A script that crashed or exited non-zero has had its output logged, but it keeps ok false
    // and the preset error.
    if (outcome.crashed || outcome.exitCode != 0)
        return result;
    result.ok = true;
    result.error.clear();
    return result;
}

bool InstallerWizard::initializeApplicationLanguage(const QString& templatePath, QString* error)
{
    const FinishingStepResult result = initializeApplicationLanguageStep(finishingStepContext(false), templatePath);
    // The step's log lines go to the frontend log. The error is copied even on success, where it
    // is empty.
    for (const QString& line : result.logLines)
        appendFrontendLog(line);
    if (error)
        *error = result.error;
    return result.ok;
}

void InstallerWizard::finishLanguageInitialization(bool ok, const QString& error)
{
    // A language failure only sets a flag and is logged; the operation is still completed as a
    // success below.
    if (!ok) {
        m_languageFailed = true;
        appendFrontendLog(QStringLiteral("Application language finalization failed: %1").arg(error));
    }
    // Backend actions reported as failed or as a warning become step warnings rather than
    // failures.
    for (const BackendOperationAction& action : m_operationResult.actions) {
        if (action.status == QLatin1String("failed") || action.status == QLatin1String("warning"))
            recordStepWarning(action.stage, action.detail);
    }
    completeOperation(true,
                      m_restartRequired ? InstallerOutcomeKind::SucceededRestartRequired : InstallerOutcomeKind::Succeeded,
                      QString(), 0);
}
