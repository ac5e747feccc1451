#pragma once

#include <TarsilonSetup/ProductFeatureModel.h>

#include <QList>
#include <QString>
#include <QStringList>

struct InstallerManifestGroup
{
    QString id;
    QString title;
};

struct InstallerManifestLanguage
{
    QString id; // installer language id, "chinesesimp" or "english"
    QString locale;
    QString displayName;
};

// "installer_manifest.json": what the setup package installs and how. A plain value, copied freely;
// a default-constructed manifest has empty texts and lists.
struct InstallerManifest
{
    int schemaVersion = 0;

    QString productKey;
    QString displayName;
    QString version;
    QString publisher;
    QString exeName;
    QString maintenanceExeName;
    QString uninstallRegKeyName;
    QString userDataFolderName;
    QString defaultConfigFolderName;
    QString userConfigFolderName;
    QString settingsFileName;
    QString logRootFolderName;
    QString installLogFolderName;
    QString renderLogFolderName;
    QString updateRootFolderName;

    QString engine;
    QString payloadRoot;
    QString backendInstaller;
    QStringList supportedModes;

    QList<InstallerManifestGroup> groups;
    QList<InstallerManifestLanguage> languages;
    ProductFeatureModel featureModel;
    DeliveryModel deliveryModel;
    QList<InstallerComponentNode> components; // the legacy component tree
};

// Reads and strictly validates the manifest at `path`. False with one translated message for a
// missing, unreadable or invalid file; the record then holds what was read before the failing rule
// and must not be used. Re-entrant.
[[nodiscard]] bool loadInstallerManifest(const QString& path, InstallerManifest* manifest, QString* error);

// The eight folder and file names of the product must each be a safe single name; the first unsafe
// one, in declaration order, is reported.
[[nodiscard]] bool validateProductFolderNames(const InstallerManifest& manifest, QString* error);
