#pragma once

// What the two end-to-end roads of the setup package share: the packages the build made, the installation
// the wizard makes in the run's fresh folders, the wizard driven by the click script, processes found by
// their executable, and the screen.
#include <QJsonObject>
#include <QList>
#include <QProcessEnvironment>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

namespace setuproad {

// The bound of one program's run (a wizard, a maintenance run, a download): generous, since a loaded
// machine only makes the run longer.
constexpr int kRunMs = 300000;

// build/package/Tarsilon-<version>.run.
QString packagePath(const QString& version);
// The install file list the package of `version` carries (its staging folder's copy).
QString installFileManifestPath(const QString& version);

// The folder the wizard proposes: "/opt/Tarsilon" below TARSILON_SYSTEM_ROOT as root, else
// "$HOME/.local/opt/Tarsilon".
QString defaultPrefix();
// "<machine root>/Tarsilon/Installer/install_state.json".
QString installStatePath();
QJsonObject readJson(const QString& path);

// Drops what would change who a launched viewer runs as. Call once, before any start.
void prepareEnvironment();
// The program's own temporary folder (TARSILON_TEST_PRIVATE_TMPDIR): the wizard's sessions, runner copies and
// work folders lie there.
QString tempFolder();

// The environment of a driven start: the click script (comma-separated entries), its grab folder
// (empty: none), and Yes to every question.
QProcessEnvironment drivenEnvironment(const QString& clickScript, const QString& grabs);

// Runs `program` to its end; its exit status, or -1 when it crashed or outlived `timeoutMs`.
int runToEnd(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
             int timeoutMs);

// The click script of a first install or an upgrade through the wizard of `program` (its executable's name):
// Options, Confirm, then Finish, with the launch ticked or unticked. (Run as root with no invoking user, the
// launch is the informed fallback: its note is on the page before Finish.)
QStringList wizardInstallClicks(const QString& program, bool launch);

// Copies every grab of `grabs` to build/artifacts as "e2e-setup-<stem>-<grab file name>"; the names kept.
QStringList keepGrabs(const QString& grabs, const QString& stem);

// Processes whose executable is `executable` (resolved path), by pid.
QList<qint64> processesOf(const QString& executable);
// The real uid of a process, or -1.
long processUid(qint64 pid);
// SIGTERM, then SIGKILL after `graceMs`; true once the process is gone.
bool endProcess(qint64 pid, int graceMs = 20000);
// Ends every process of `executable`.
void endProcessesOf(const QString& executable);

// Runner copies of the maintenance program left in the temporary folder, and cleanup scripts.
QStringList leftoverRunners();

// The first top-level window titled `title` and wider than 600 pixels on the X screen, or an empty rect.
QRect windowOnScreen(const QString& title);
// The sizes of the visible windows (child windows included) of process `pid` (xdotool).
QList<QSize> visibleWindowSizes(qint64 pid);

// Files of the install file list whose features the selection installs, relative to the prefix, that are
// missing or differ from their recorded SHA-256: "<path> missing" or "<path> differs". Entries whose
// components all lie in `droppedComponents` must be absent instead ("<path> still there").
QStringList installedFileProblems(const QString& prefix, const QString& version,
                                  const QStringList& droppedComponents = {});

// desktop-file-validate's complaints about `file` (empty: valid).
QString desktopFileComplaints(const QString& file);

} // namespace setuproad
