/*
 * Uses the Windows uninstall registry entry named by the manifest to find an existing
 * installation, to tell whether a directory is the machine-wide install, and to find its
 * uninstaller. It also checks that an installed directory holds the expected programs. Machine
 * entries are read before per-user ones. A registered uninstaller path goes through
 * resolveUninstaller, which scans the directory for a single complete pair when nothing is
 * registered.
 */
#include <TarsilonSetup/InstalledProductRegistration.h>
#include <TarsilonSetup/SetupPathSafety.h>

#include "SetupText.h"

#include <os/RegistryStore.h>

#include <QDir>
#include <QFileInfo>

namespace {

using tarsilon::os::RegistryStore;

// Order matters: a LocalMachine entry wins over a CurrentUser one.
const RegistryStore::Hive kHives[] = {RegistryStore::Hive::LocalMachine, RegistryStore::Hive::CurrentUser};

// Forward slashes plus cleanPath make comparisons ignore separator style and trailing slashes:
// "C:\App\" becomes "C:/App". The comparison stays case-sensitive.
QString cleanDirectory(const QString& path)
{
    const QString given = givenPath(path);
    return given.isEmpty() ? QString() : QDir::cleanPath(QDir::fromNativeSeparators(given));
}

QString joined(const QString& directory, const QString& name)
{
    return QDir::cleanPath(directory + QLatin1Char('/') + name);
}

} // namespace

QString uninstallRegistryKey(const QString& uninstallRegKeyName)
{
    return QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") + uninstallRegKeyName;
}

// The first hive with both a non-blank DisplayVersion and InstallLocation wins. The state comes
// only from the registry, so features, tasks and edition keep their defaults. uninstallExe is
// empty when resolution fails, with its error discarded. `out` is untouched when nothing is found.
bool findRegisteredInstallation(const InstallerManifest& manifest, InstallState* out)
{
    if (manifest.uninstallRegKeyName.isEmpty())
        return false;
    const QString key = uninstallRegistryKey(manifest.uninstallRegKeyName);
    for (const RegistryStore::Hive hive : kHives) {
        const RegistryStore store(hive);
        const QString version = store.stringValue(key, QStringLiteral("DisplayVersion")).trimmed();
        const QString location = givenPath(store.stringValue(key, QStringLiteral("InstallLocation")));
        if (version.isEmpty() || location.isEmpty())
            continue;
        *out = InstallState();
        out->loaded = true;
        out->productKey = manifest.productKey;
        out->displayName = manifest.displayName;
        out->version = version;
        out->installDir = location;
        QString ignored;
        out->uninstallExe =
            resolveUninstaller(location, store.stringValue(key, QStringLiteral("TarsilonUninstallExe")), &ignored);
        out->maintenanceExe = joined(location, manifest.maintenanceExeName);
        return true;
    }
    return false;
}

// Only the LocalMachine entry counts; an empty key name or directory gives false.
bool isMachineInstallation(const InstallerManifest& manifest, const QString& installDir)
{
    const QString wanted = cleanDirectory(installDir);
    if (manifest.uninstallRegKeyName.isEmpty() || wanted.isEmpty())
        return false;
    const RegistryStore machine(RegistryStore::Hive::LocalMachine);
    return cleanDirectory(machine.stringValue(uninstallRegistryKey(manifest.uninstallRegKeyName),
                                              QStringLiteral("InstallLocation")))
        == wanted;
}

// A registered path is taken only from an entry whose InstallLocation matches the directory.
// `source` reports "inno_registry" whenever such a path was found, even if resolveUninstaller then
// rejects it.
QString resolveInstalledUninstaller(const InstallerManifest& manifest, const QString& installDir, QString* error,
                                    QString* source)
{
    QString registered;
    if (!manifest.uninstallRegKeyName.isEmpty()) {
        const QString key = uninstallRegistryKey(manifest.uninstallRegKeyName);
        const QString wanted = cleanDirectory(installDir);
        for (const RegistryStore::Hive hive : kHives) {
            const RegistryStore store(hive);
            if (wanted.isEmpty() || cleanDirectory(store.stringValue(key, QStringLiteral("InstallLocation"))) != wanted)
                continue;
            registered = store.stringValue(key, QStringLiteral("TarsilonUninstallExe")).trimmed();
            if (!registered.isEmpty())
                break;
        }
    }
    if (source)
        *source = registered.isEmpty() ? QStringLiteral("unique_pair_fallback") : QStringLiteral("inno_registry");
    return resolveUninstaller(installDir, registered, error);
}

// Checks in order the directory, the main executable as a file, the maintenance program's
// existence, then the uninstaller, and stops at the first failure. The uninstaller output is
// cleared first so a failure never leaves an old value.
bool verifyInstalledLayout(const InstallerManifest& manifest, const QString& installDir, QString* error,
                           QString* uninstaller)
{
    if (uninstaller)
        uninstaller->clear();
    const QString directory = givenPath(installDir);
    if (!QFileInfo(directory).isDir())
        return setupFail(error, setupText("安装目录未生成：%1").arg(directory));
    const QString application = joined(directory, manifest.exeName);
    if (!QFileInfo(application).isFile())
        return setupFail(error, setupText("The installed application is missing: %1").arg(application));
    const QString maintenance = joined(directory, manifest.maintenanceExeName);
    if (!QFileInfo::exists(maintenance))
        return setupFail(error, setupText("安装未生成维护程序：%1").arg(maintenance));
    const QString resolved = resolveInstalledUninstaller(manifest, directory, error);
    if (resolved.isEmpty())
        return false;
    if (uninstaller)
        *uninstaller = resolved;
    return true;
}
