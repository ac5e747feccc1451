#pragma once

#include <TarsilonSetup/InstallerWizard.h>

#include <UxWidgets/UxFramelessWidget.h>
#include <os/DisplayCheck.h>
#include <os/TemporaryBase.h>

#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>

// The program entry of TarsilonSetup: process modes, runner copies for maintenance and uninstall runs,
// application start-up and the runner's self-cleanup. GUI thread, before or after the event loop.

enum class SetupProcessMode {
    InstallStateRetry,      // "--retry-install-state --report-channel=<name> --report-process=<pid>"
    DesktopShortcutRetry,   // "--retry-desktop-shortcut" alone or with the two report arguments
    MalformedRetry,         // any other use of "--retry-desktop-shortcut": exit code 87
    Wizard,
};

struct SetupCommandLine
{
    SetupProcessMode mode = SetupProcessMode::Wizard;
    QString reportChannel;
    quint32 reportProcess = 0;
};

constexpr int kMalformedRetryExitCode = 87;
// A wizard start without a usable display (as the setup package's own no-display exit).
constexpr int kNoDisplayExitCode = 255;
// A wizard whose display went away while it ran.
constexpr int kLostDisplayExitCode = 1;

// The one line such a start prints, in the installer language `languageId` ("chinesesimp" or English).
QString noDisplayLine(const tarsilon::os::DisplayCheck::Result& display, const QString& languageId);

// `arguments` includes the program path as entry 0.
SetupCommandLine parseSetupCommandLine(const QStringList& arguments);
// "--uninstall" present and "--temp-uninstall-runner" absent (letter case ignored, any position).
bool uninstallHandOverRequested(const QStringList& arguments);
// None of "--uninstall", "--temp-uninstall-runner", "--temp-maintenance-runner".
bool maintenanceHandOverAllowed(const QStringList& arguments);

// "TarsilonRunner<kind><ms><pid>", kind "_Uninstall_" or "_Maintenance_".
QString runnerDirectoryName(const QString& kind, qint64 msSinceEpoch, qint64 pid);
// Whether `name` is a runner copy's folder name: ^Tarsilon[A-Za-z0-9_-]*_(Uninstall|Maintenance)_\d+$.
bool isRunnerDirectoryName(const QString& name);
// Whether the program folder `appDir` is a runner copy directly inside `tempDir`.
bool isRunnerDirectory(const QString& appDir, const QString& tempDir);

// Copies the folder (hidden entries left out) into `targetDir`, created with its parents; stops at the first
// entry that fails. Symbolic links are copied as the files they point to.
bool copyDirectoryTree(const QString& sourceDir, const QString& targetDir);

// Removes the runner copies of this account in `base` that nothing uses any more: their launcher holds them
// no longer and no program runs from them (a copy killed or crashed, with what it started), and folders a
// launcher left while making one. Another account's,
// links, mount points and everything in a base that does not pass TemporaryBase::closedFolder stay.
void removeLeftOverRunners(const QString& base);

// Removes the runner copies left over in the base (removeLeftOverRunners), then creates
// "<base>/TarsilonRunner..." exclusively (0700), copies the program folder into it, starts the copy
// detached with the current arguments plus `runnerFlag` and waits (bounded, without an event loop) until the
// copy's window is up. False when any step fails or the copy ends or hangs before its window shows (the run
// goes on in place); the copy is removed then.
bool launchTemporaryRunner(const QString& kind, const QString& runnerFlag);
bool relaunchUninstallRunner();
bool relaunchMaintenanceRunner(const QString& manifestPath);

// "<program folder>/installer_manifest.json".
QString locateInstallerManifest();
void initializeSetupApplication(const QString& manifestPath);
void ensureThemeConfiguration();
QString startupInstallerLanguageId(const QString& manifestPath);
QString uiLibraryLanguageFor(const QString& manifestPath, const QString& languageId);

// The window size for an available screen area: 32 px less on each axis, between 8 and 800 x 720,
// rounded down to a multiple of 8.
QSize setupWindowSize(const QSize& available);

// In a runner copy, starts the cleanup script for its folder; `madeBase` (optional) is the outermost fallback
// folder made for the temporary base, removed by the script once empty.
void scheduleRunnerCleanup(const QString& madeBase = QString());
void showRunnerCleanupFailure(const QString& runnerDir);
// Says, on stderr and in a message dialog, in the installer's language, that no temporary base serves,
// naming each folder tried and why.
void showNoTemporaryBase(const tarsilon::os::TemporaryBase::Choice& choice);

// The program's window around the wizard; asks the wizard before it closes.
class InstallerHostWindow : public UxFramelessWidget
{
    Q_OBJECT
public:
    explicit InstallerHostWindow(QWidget* parent = nullptr, int titleBarButtons = 5);
};

class BootstrapperWindow : public InstallerHostWindow
{
    Q_OBJECT
public:
    explicit BootstrapperWindow(InstallerWizard* wizard, int titleBarButtons = 5);

    int heightForWidth(int) const override { return -1; }
    bool hasHeightForWidth() const override { return false; }
    InstallerWizard* wizard() const { return m_wizard; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QPointer<InstallerWizard> m_wizard;
};

// Builds the window for the wizard (title-bar buttons, the wizard's title-bar widget, title, icon, size)
// as the program shows it.
BootstrapperWindow* createBootstrapperWindow(InstallerWizard* wizard);

// The whole program: `main` calls it with the application created.
int runSetupProgram(int argc, char** argv);
