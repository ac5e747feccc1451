// The viewer's start language: the installation language written into the user's settings file.
#include <TarsilonSetup/InstallerWizard.h>

#include "SetupScriptRun.h"

#include <os/Elevation.h>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QString InstallerWizard::userConfigBase() const
{
    if (tarsilon::os::Elevation::isElevated()) {
        if (const auto user = tarsilon::os::Elevation::invokingUser())
            return QDir::cleanPath(QDir(user->home).filePath(QStringLiteral(".config")));
    }
    return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
}

QString InstallerWizard::applicationSettingsPath() const
{
    return QDir(userConfigBase())
        .filePath(m_manifest.userDataFolderName + QLatin1Char('/') + m_manifest.settingsFileName);
}

bool InstallerWizard::initializeApplicationLanguage(const QString& templatePath, QString* error)
{
    const QString settingsPath = applicationSettingsPath();
    if (error)
        *error = tx("无法写入应用启动语言配置：%1").arg(QDir::toNativeSeparators(settingsPath));
    const auto failed = [this](const char* reason) {
        appendFrontendLog(QStringLiteral("Application language update failed. reason=%1").arg(QLatin1String(reason)));
        return false;
    };
    if (!QFileInfo::exists(sessionDirectory()) && !createSessionDirectory())
        return failed("prepare_script");

    QString locale;
    for (const InstallerManifestLanguage& language : m_manifest.languages) {
        if (language.id == requested.languageId)
            locale = language.locale;
    }
    SetupScriptJob job;
    job.resource = QStringLiteral(":/installer/InitializeUserSettings.sh");
    job.scriptName = QStringLiteral("initialize.sh");
    job.folderParent = sessionDirectory();
    job.folderTemplate = QStringLiteral("initial-settings-XXXXXX");
    job.startTimeoutMs = 0;
    job.finishTimeoutMs = 30000;
    job.killWaitMs = 30000;
    job.parameters = {
        {QStringLiteral("TemplatePath"), templatePath},
        {QStringLiteral("UserDataFolderName"), m_manifest.userDataFolderName},
        {QStringLiteral("SettingsFileName"), m_manifest.settingsFileName},
        {QStringLiteral("Language"), locale},
    };
    if (tarsilon::os::Elevation::isElevated()) {
        if (const auto user = tarsilon::os::Elevation::invokingUser())
            job.runAs = SetupScriptJob::Account{user->uid, user->gid, user->name, user->home};
    }

    const SetupScriptOutcome outcome = runSetupScript(job);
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
    appendFrontendLog(QStringLiteral("Application language script finished. exitCode=%1 output=%2 error=%3")
                          .arg(outcome.exitCode)
                          .arg(QString::fromUtf8(outcome.standardOutput).trimmed(),
                               QString::fromUtf8(outcome.standardError).trimmed()));
    if (outcome.crashed || outcome.exitCode != 0)
        return false;
    if (error)
        error->clear();
    return true;
}

void InstallerWizard::finishLanguageInitialization(bool ok, const QString& error)
{
    if (!ok) {
        m_languageFailed = true;
        appendFrontendLog(QStringLiteral("Application language finalization failed: %1").arg(error));
    }
    for (const BackendOperationAction& action : m_operationResult.actions) {
        if (action.status == QLatin1String("failed") || action.status == QLatin1String("warning"))
            recordStepWarning(action.stage, action.detail);
    }
    completeOperation(true,
                      m_restartRequired ? InstallerOutcomeKind::SucceededRestartRequired : InstallerOutcomeKind::Succeeded,
                      QString(), 0);
}
