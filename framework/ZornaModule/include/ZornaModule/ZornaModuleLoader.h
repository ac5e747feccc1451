#pragma once

#include <ZornaModule/ZornaManifestNode.h>

#include <QMap>
#include <QSet>
#include <QString>

class IZornaModule;
class QPluginLoader;

struct ZornaModuleLoadResult {
    IZornaModule* instance = nullptr;
    QString errorString;
    bool metadataRead = false;
    QString actualName;
    int actualType = 1;
    bool retainedUntilExit = false; // rejected, and the library could not be unloaded
};

// Turns manifest entries into loaded module libraries and keeps them until they are released.
// Used by the module manager on its own thread only.
class ZornaModuleLoader {
public:
    ZornaModuleLoader() = default;
    ~ZornaModuleLoader(); // releases every library that is not retained
    ZornaModuleLoader(const ZornaModuleLoader&) = delete;
    ZornaModuleLoader& operator=(const ZornaModuleLoader&) = delete;

    // Reads the manifest into registry (emptied first). False on any error, with a log line.
    static bool parseManifest(const QString& manifestPath, QMap<QString, ZornaManifestNode>& registry);

    // Names are letters, digits and underscores, starting with a letter: they become file names.
    static bool isValidModuleName(const QString& name);

    // The module's library file: <folder>/lib<name>.so.
    static QString libraryPath(const QString& folder, const QString& moduleName);

    ZornaModuleLoadResult loadModuleLibrary(const ZornaManifestNode& node, const QString& folder);
    bool unloadModuleLibrary(const QString& moduleName, QString* error = nullptr);

    bool hasHandle(const QString& moduleName) const;
    bool isRetained(const QString& moduleName) const;
    // Keeps the module's library loaded until the process ends; false when no library is held.
    bool retainUntilExit(const QString& moduleName);

private:
    void reject(QPluginLoader* plugin, const QString& moduleName, ZornaModuleLoadResult& result);

    QMap<QString, QPluginLoader*> handles;
    QSet<QString> retained;
};
