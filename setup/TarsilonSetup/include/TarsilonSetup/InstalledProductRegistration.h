#pragma once

#include <TarsilonSetup/InstallState.h>
#include <TarsilonSetup/InstallerManifest.h>

#include <QString>

// The backend's uninstall registration, read from the machine hive first and then the user's
// (os::RegistryStore; elevated, only root-owned hives count). Read afresh on every call, never
// written. Paths compare exactly once cleaned.
QString uninstallRegistryKey(const QString& uninstallRegKeyName);

// The registered installation as a record: loaded, product key and display name from the manifest,
// version and folder from the first entry that has both, the uninstaller resolved from it (possibly
// empty), the maintenance program in that folder; nothing else. False for an empty key name or when no
// entry has both values.
[[nodiscard]] bool findRegisteredInstallation(const InstallerManifest& manifest, InstallState* out);

// True when the machine hive's entry names `installDir`: an installation for every account of the computer
// (made as root). Otherwise the installation belongs to one user.
[[nodiscard]] bool isMachineInstallation(const InstallerManifest& manifest, const QString& installDir);

// The uninstaller of `installDir`: the registered one of the entry whose "InstallLocation" is that
// folder ("inno_registry" in `source`), else the single complete pair in it ("unique_pair_fallback").
// Empty with the reason in `error` when there is none.
QString resolveInstalledUninstaller(const InstallerManifest& manifest, const QString& installDir, QString* error,
                                    QString* source = nullptr);

// The folder, the application, the maintenance program and a usable uninstaller are all there; false
// with the first missing piece in `error`.
[[nodiscard]] bool verifyInstalledLayout(const InstallerManifest& manifest, const QString& installDir, QString* error,
                                         QString* uninstaller = nullptr);
