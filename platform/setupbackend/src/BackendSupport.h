#pragma once

#include <os/ConfinedPath.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

// Shared pieces of the setup backend stand-in: its command line, the test fault switches, the log,
// progress and result files, and the package it installs from. Single-threaded.
namespace setupbackend {

inline constexpr char kUninstallerName[] = "unins000";
inline constexpr char kUninstallerData[] = "unins000.dat";
inline constexpr char kWorkerName[] = "_unins.tmp";
inline constexpr char kIconPath[] = "Resources/Icon/tarsilon_app.png";
inline constexpr char kMenuEntryName[] = "tarsilon.desktop";

// Exit codes of the install and uninstall runs besides 0.
inline constexpr int kExitFailed = 1;
inline constexpr int kExitCancelled = 2;
inline constexpr int kExitFileInUse = 5;

// "/KEY=value" and "/FLAG" tokens, one per argument; keys compare ignoring case.
class CommandLine
{
public:
    explicit CommandLine(const QStringList& arguments);
    bool has(const QString& key) const { return m_values.contains(key.toUpper()); }
    QString value(const QString& key) const { return m_values.value(key.toUpper()); }
    bool flag(const QString& key) const { return value(key) == QLatin1String("1"); }
    QStringList list(const QString& key) const;

private:
    QMap<QString, QString> m_values;
};

// TARSILON_TEST_BACKEND_FAULT: test-only, inert unless set. Comma-separated items (see README.md).
struct Faults
{
    int exitCode = -1;         // "exit=N"
    int launcherExitCode = -1; // "launcher-exit=N"
    QMap<QString, QString> stageStatus; // "stage=ID:failed|cancelled"
    QString result;            // "result=none|malformed"
    bool fragmentedProgress = false; // "progress=fragments"
    bool fileInUse = false;    // "file-in-use"
    bool hang = false;         // "hang"
    int slowCopyMs = 0;        // "slow-copy=MS"

    static Faults fromEnvironment();
};

// One action of the result.
struct Action
{
    QString stage;
    QString kind;
    QString status;
    QString detail;
};

// The log at /LOG=, the progress events and the operation result of one run.
class Report
{
public:
    Report(const CommandLine& commandLine, const QString& operation, const Faults& faults);

    void log(const QString& line);
    // Running programs are closed by the setup program, never here: the close switches are only logged.
    void logCloseSwitches(const CommandLine& commandLine);
    void progress(const QString& stage, const QString& status, int percent, const QString& detail = {});
    // Records the action (a fault switch may override its status) and sends its progress event.
    // Returns the status it was given.
    QString action(const QString& stage, const QString& status, const QString& detail = {}, int percent = -1);
    const QList<Action>& actions() const { return m_actions; }
    bool hasStatus(const QString& status) const;

    // Writes the result file (whole, atomically) unless a fault says otherwise.
    void writeResult(const QString& status, const QString& detail);
    QString operation() const { return m_operation; }
    QString cancelFlagPath() const { return m_cancelPath; }
    bool cancelRequested() const;
    QJsonArray actionsJson() const;

private:
    QString m_operation;
    QString m_logPath;
    QString m_progressPath;
    QString m_resultPath;
    QString m_cancelPath;
    Faults m_faults;
    QList<Action> m_actions;
};

// The package beside the executable: installer_manifest.json (here or one folder up), its payload and
// install_file_manifest.json.
struct PackageFile
{
    QString path;
    QStringList components;
    qint64 size = 0;
    QString sha256;
};

struct Package
{
    QString manifestDirectory;
    QString payloadDirectory;
    QString productKey;
    QString displayName;
    QString version;
    QString publisher;
    QString exeName;
    QString maintenanceExeName;
    QString uninstallRegKeyName;
    QString userDataFolderName;
    QString engine;
    QString edition;
    QStringList features; // the included product features
    QList<PackageFile> files;

    // False with a reason when the manifests are missing or malformed.
    bool load(const QString& executableDirectory, QString* error);
};

// The record of an installation, "unins000.dat" beside the uninstaller.
struct InstallRecord
{
    QJsonObject json;
    // False with the reason in `error` when the record is missing, unreadable or malformed, and, when
    // elevated, when it is not a regular file owned by root that neither group nor others may write.
    static bool read(const QString& path, InstallRecord* record, QString* error = nullptr);
    bool write(const QString& path, QString* error) const;
};

QString sha256Of(const QString& path);
// Writes `bytes` through a temporary file in the same folder and a rename.
bool writeAtomically(const QString& path, const QByteArray& bytes, QString* error);
// A relative path with no empty, "." or ".." part and no leading "/".
bool isSafeRelative(const QString& path);
// No symbolic link from "/" down to `path` (which need not exist).
bool hasNoLinks(const QString& path);
// The folder part of a relative path; empty for a name at the top.
QString parentOf(const QString& relative);
// Why a walk below the install folder stopped: the reason, and the link, mount point or non-folder on
// the way when it was one.
QString refusal(const tarsilon::os::ConfinedPath::Failure& failure);

// Where installation records go: <machine root>/<productKey>/Installer.
QString stateDirectory(const QString& productKey);
QString uninstallKey(const QString& name);
QString updaterKey(const QString& publisher, const QString& product);

int runInstall(const CommandLine& commandLine, const QString& selfPath);
int runUninstallLauncher(const QStringList& arguments, const QString& selfPath);
int runUninstallWorker(const CommandLine& commandLine, const QString& selfPath);

} // namespace setupbackend
