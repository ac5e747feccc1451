#pragma once

#include <QMap>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>

class IZornaModule;

// A module's run-time status. The numbers are fixed (2 is not used).
enum class ZornaModuleStatus : int {
    Unloaded = 0,     // never started, or stopped cleanly
    Running = 1,      // its postInitialize succeeded
    Failed = 3,       // its load or a start phase failed
    UnloadFailed = 4, // a stop or release step failed; the library stays loaded
};
Q_DECLARE_METATYPE(ZornaModuleStatus)

// One module entry of the manifest plus the module's run-time state.
struct ZornaManifestNode {
    QString moduleName;
    QString moduleVersion;
    QString moduleDescribe;
    int moduleType = 0; // 0 core, 1 plug-in
    bool moduleEnable = false;
    int moduleLoadPriority = 1000;
    QStringList dependencyPaths;
    QMap<QString, QVariant> properties;

    ZornaModuleStatus status = ZornaModuleStatus::Unloaded;
    int cleanupStage = 0;             // next clean-up starts with 0 preStop, 1 stop, 2 the release
    IZornaModule* instance = nullptr; // owned by the library's plug-in loader
};
