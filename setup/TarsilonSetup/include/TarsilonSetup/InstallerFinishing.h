#pragma once

#include <TarsilonSetup/InstallerManifest.h>
#include <TarsilonSetup/InstallerOperation.h>

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

// The per-user work that runs after the backend (the finishing phase) and in the user-data retry, and the
// preparation of the install-directory cleanup retry. The wizard owns one InstallerFinishingSteps table;
// defaultFinishingSteps() fills it, and an unset step counts as done at once.

// What a finishing step may read: copies taken on the GUI thread before the worker starts. A step runs on a
// worker thread and never touches the wizard or its widgets.
struct FinishingStepContext
{
    InstallerOperation operation = InstallerOperation::Install;
    InstallerManifest manifest;
    // The install path field's text when the phase started.
    QString installDirectory;
    // "$XDG_DATA_HOME/<userDataFolderName>" (not checked; the step checks what it removes).
    QString userDataRoot;
    QString temporaryFolder;
    QString sessionDirectory;
    // The installation language chosen on the Options page (id and locale; empty when none).
    QString languageId;
    QString languageLocale;
    // The backend completed the stage "all_users_data" (the folders of every user are already handled).
    bool allUsersDataCompleted = false;
    // Whether the step stops at its check points when the user's Stop was confirmed (false for retries).
    bool honourCancellation = true;
    // Set from the GUI thread when the user's Stop was confirmed; never null.
    std::shared_ptr<const std::atomic_bool> cancelRequested = std::make_shared<std::atomic_bool>(false);

    bool isCancelRequested() const { return honourCancellation && cancelRequested && cancelRequested->load(); }
};

// A step's outcome. `logLines` go to the frontend log on the GUI thread after the worker has ended, in order.
struct FinishingStepResult
{
    bool ok = false;
    QString error;
    QStringList logLines;

    static FinishingStepResult success() { return {true, QString(), {}}; }
};

using FinishingStep = std::function<FinishingStepResult(const FinishingStepContext&)>;

// The elevated install-directory cleanup of a retry: the folder to remove (already checked to be the
// product's: its last component is the product folder name and it holds the maintenance executable or the
// install record), the uninstall registration key that stops the cleanup when it exists again, the failure
// file the script writes its remaining paths to, and the private work folder inside the session.
struct InstallDirectoryCleanupRequest
{
    QString installDirectory;
    QString uninstallKey;
    QString failureFile;
    QString workDirectory;
};

// Writes what the cleanup needs into the work folder and gives the program and argument list the runner
// starts (never through a shell). False with `error` when it cannot be prepared.
using InstallDirectoryCleanupPreparation = std::function<bool(
    const InstallDirectoryCleanupRequest& request, QString* program, QStringList* arguments, QString* error)>;

struct InstallerFinishingSteps
{
    // After an uninstall with "Clear Application Data for This User and This PC": the current user's data
    // folders and saved sign-in. Also the user-data retry (with honourCancellation false).
    FinishingStep clearCurrentUserData;
    // After a successful install, upgrade, modify or repair: the viewer's settings take the chosen language.
    FinishingStep initializeApplicationLanguage;
    // The install-directory cleanup retry; unset: the retry succeeds without running anything.
    InstallDirectoryCleanupPreparation prepareInstallDirectoryCleanup;
};

// The steps the program uses.
InstallerFinishingSteps defaultFinishingSteps();

// Runs a step, or succeeds at once when it is unset; an exception becomes ok false with its text.
FinishingStepResult runFinishingStep(const FinishingStep& step, const FinishingStepContext& context);
