#pragma once

#include <TarsilonSetup/InstallerManifest.h>
#include <TarsilonSetup/ProductFeatureSelectionModel.h>

#include <QMap>
#include <QString>
#include <QStringList>

// Where the machine's installation records live: <root>/<productKey>/Installer.
struct InstallStateLocation
{
    QString productKey;
    QString rootDirectory; // empty: the machine state root
};

// What the setup program installed. A default value has loaded false and empty fields.
struct InstallState
{
    bool loaded = false;
    int schemaVersion = 0;
    QString productKey;
    QString displayName;
    QString version;
    QString installDir;
    QString buildConfig;
    QString maintenanceLanguageId; // the manifest's form of the id; empty when absent or unknown
    QString edition;
    QMap<QString, bool> features;
    QMap<QString, bool> tasks;
    QString engine;
    QString uninstallExe;
    QString maintenanceExe;
};

QString installStateDirectory(const InstallStateLocation& location);
QString installStateFilePath(const InstallStateLocation& location);        // "install_state.json"
QString pendingInstallStateFilePath(const InstallStateLocation& location); // "install_state.pending.json"
// "contextmenu", "desktopicon".
QStringList knownInstallerTaskIds();

// Reads the committed record, or the pending one. True with loaded false when the file is absent,
// true with loaded true when it passed every check, false with one translated message otherwise.
// Run elevated, a record not owned by root or writable by group or others is refused.
[[nodiscard]] bool loadInstallState(const InstallStateLocation& location, const InstallerManifest& manifest,
                                    const ProductFeatureSelectionModel& model, InstallState* state,
                                    QString* error, bool pending = false);

// Validates and atomically writes "install_state.json" in the current format (version 2).
[[nodiscard]] bool saveInstallState(const InstallStateLocation& location, const InstallerManifest& manifest,
                                    const ProductFeatureSelectionModel& model, const QString& installDir,
                                    const QString& buildConfig, const QString& maintenanceLanguageId,
                                    const QMap<QString, bool>& features, const QMap<QString, bool>& tasks,
                                    const QString& uninstallerPath, QString* error);

// Deletes the committed and pending records and "last_operation.json"; every file is attempted and
// each one that stays is named on its own line.
[[nodiscard]] bool removeInstallState(const InstallStateLocation& location, QString* error);

// The backend uninstaller "uninsNNN" with its non-empty "uninsNNN.dat" directly in the install
// directory: the registered path when given, else the single complete pair found there. Empty with a
// translated message when none can be trusted.
QString resolveUninstaller(const QString& installDir, const QString& registeredPath, QString* error);

// An absolute "uninsNNN" path directly in the (absolute) install directory; the data file is not checked.
bool isUninstallerPathInDirectory(const QString& installDir, const QString& path);
// The above, and both files regular, non-empty and not links, in an install directory whose path has
// no symbolic links.
bool isCompleteUninstallerPair(const QString& installDir, const QString& path);

// Dotted decimal versions, a missing part counting as 0. False when either is not a version.
[[nodiscard]] bool compareInstallerVersions(const QString& a, const QString& b, int* result);
