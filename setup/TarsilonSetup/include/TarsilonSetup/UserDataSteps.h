#pragma once

#include <TarsilonSetup/InstallerFinishing.h>

#include <QString>

// The per-user finishing steps and the install-directory cleanup script. They run on a worker thread and
// read only their context; the scripts run as the invoking user when this process is root and one is known.

// The data folder of the account the per-user steps act for: "$XDG_DATA_HOME" (the invoking user's
// "~/.local/share" when root acts for one).
QString perUserDataBase();
// "$XDG_CONFIG_HOME" in the same way; the viewer's settings live below it.
QString perUserConfigBase();
// The viewer's settings file that the language step writes.
QString applicationSettingsPath(const InstallerManifest& manifest);

// Runs the cleanup script on the context's data root, temporary folder and session. False with the
// failure's source text, and the script's failure lines (or its error output) as detail.
bool runApplicationDataCleanup(const FinishingStepContext& context, QString* source, QString* detail);
// The data folder and the product's config folder beside it (unless the backend cleaned every user's), then
// the saved sign-in; the cancellation check points before and after the folders.
FinishingStepResult clearCurrentUserDataStep(const FinishingStepContext& context);
// Writes the context's language locale into applicationSettingsPath(), seeding it from `templatePath`.
FinishingStepResult initializeApplicationLanguageStep(const FinishingStepContext& context, const QString& templatePath);
// "<install>/<defaultConfigFolderName>/<settingsFileName>".
QString applicationSettingsTemplatePath(const FinishingStepContext& context);
// The install-directory cleanup retry: the cleanup script in the work folder, in its installation-directory
// mode, stopping when the uninstall key is registered again in the hive of the install scope.
bool prepareInstallDirectoryCleanup(const InstallDirectoryCleanupRequest& request, QString* program,
                                    QStringList* arguments, QString* error);
