#pragma once

#include <TarsilonSetup/InstallerManifest.h>

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// The file list of an installation, beside the installer manifest.
inline constexpr char kInstallFileManifestName[] = "install_file_manifest.json";

// Integrity categories of installed files.
enum InstallIntegrityCategory : int {
    IntegrityCategoryFileList = 0, // only for the issue of an unavailable file list
    IntegrityCategoryFile = 1,
    IntegrityCategoryModule = 2,
    IntegrityCategoryRuntime = 3,
    IntegrityCategorySystemIntegration = 4,
    IntegrityCategoryResource = 5,
    IntegrityCategoryShortcut = 6,
};

// One accepted entry of "install_file_manifest.json", in file order.
struct InstallFileManifestEntry
{
    QString path; // relative to the install directory, "/" separated
    int category = IntegrityCategoryFile;
    bool xmlWellFormed = false;
    QStringList components; // trimmed, each once
    qint64 size = 0;
    QString sha256; // 64 lower-case hexadecimal digits

    bool operator==(const InstallFileManifestEntry& o) const
    {
        return path == o.path && category == o.category && xmlWellFormed == o.xmlWellFormed
            && components == o.components && size == o.size && sha256 == o.sha256;
    }
};

// Reads "install_file_manifest.json" from `manifestDirectory` (the folder of the installer manifest)
// and checks it strictly against `manifest`. False with one translated message at the first failing
// rule; *entries is emptied first and is only to be used on success.
[[nodiscard]] bool loadInstallFileManifest(const QString& manifestDirectory, const InstallerManifest& manifest,
                                           QList<InstallFileManifestEntry>* entries, QString* error);

// The integrity category of a category text (trimmed, case-folded).
int integrityCategory(const QString& category);
