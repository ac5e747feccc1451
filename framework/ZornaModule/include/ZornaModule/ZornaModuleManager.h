#pragma once

#include <ZornaModule/IZornaModule.h>
#include <ZornaModule/ZornaManifestNode.h>

#include <QElapsedTimer>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

class QTranslator;
class ZornaModuleLoader;

// Owns the module set: reads the manifest, starts the enabled modules in four passes (load,
// preInitialize, initialize, postInitialize), isolates failing plug-ins, rolls a failed start back,
// and stops everything in reverse start order. Plug-in modules load and start inside their own
// event-bus registration scope, so their routes go with them.
//
// Every public operation except the language ones must be called on the thread that created the
// manager, which must be the application's thread. The application uses getInstance(); a manager
// constructed separately (as tests do) shares only the event bus with it. The modules' last walk runs
// as the application object goes; getInstance()'s manager, destroyed with the process's statics, never
// stops a module (a separately constructed one does its last walk when destroyed).
class ZornaModuleManager : public QObject {
    Q_OBJECT
public:
    enum class StartupLifecycleStage : int {
        NotStarted = 0,
        LibraryLoaded = 1,
        PreInitializeCalled = 2,
        InitializeCalled = 3,
        PostInitializeCalled = 4,
    };
    enum class ModuleFailurePhase : int {
        PhysicalLoad = 0,
        PreInitialize = 1,
        Initialize = 2,
        PostInitialize = 3,
    };

    static ZornaModuleManager& getInstance();

    ZornaModuleManager();
    ~ZornaModuleManager() override;

    bool startup(HostPrivilegeKey key, const QString& manifestPath, const QString& coreDir, const QString& pluginDir,
                 const QMap<QString, QVariant>& context);
    void shutdown(HostPrivilegeKey key);
    bool loadModule(const QString& moduleName);
    bool unloadModule(const QString& moduleName);

    const QMap<QString, ZornaManifestNode>& getRegistry() const;
    QStringList getCleanupOrder() const { return cleanupOrder; }
    bool isQuarantined(const QString& moduleName) const { return quarantined.contains(moduleName); }
    // The event-bus registration scope of a started plug-in module; 0 for a core module or an unknown name.
    quint64 getPluginEventScope(const QString& moduleName) const { return pluginScopes.value(moduleName); }

    void setProfileEnabled(bool enabled);
    bool isProfileEnabled() const;

    QStringList getSupportedLanguages() const;
    QString getCurrentLanguage() const;
    bool getLanguageAvailable(const QString& language) const;
    bool setLanguage(const QString& language);

signals:
    void sigProgressUpdated(int current, int total, const QString& message);
    void sigModuleStatusChanged(const QString& moduleName, ZornaModuleStatus newStatus);
    void sigModulePerformance(const QString& moduleName, const QString& phase, qint64 costMs);

private:
    using StageMap = QMap<QString, StartupLifecycleStage>;
    struct GuardResult {
        bool ok;
        QString detail;
    };
    enum class Step { PreInitialize, Initialize, PostInitialize, PreStop, Stop };

    bool getOnOwnerThread(const QString& operation) const;
    ZornaManifestNode* runtimeEntry(const QString& operation, const QString& moduleName);
    QList<QString> createStartupOrder() const;
    bool comesBefore(const ZornaManifestNode& a, const ZornaManifestNode& b) const;
    bool trackModuleForCleanup(const QString& moduleName);
    quint64 getOrCreatePluginEventScope(const QString& moduleName);
    int removePluginEventScope(const QString& moduleName);
    QMap<QString, QVariant> contextFor(const ZornaManifestNode& node) const;

    GuardResult callModule(IZornaModule* module, Step step, quint64 scope, const QMap<QString, QVariant>* context);
    // Pass-1 loading of one module, shared by start-up and loadModule. False: detail and flags set.
    bool loadPhysically(const QString& name, ZornaManifestNode& node, QString* detail, bool* treatAsCore,
                        bool* rejectedRetained);

    bool handleStartupModuleFailure(const QString& name, ZornaManifestNode& node, ModuleFailurePhase phase,
                                    const QString& detail, bool treatAsCore, bool rejectedRetained);
    void handleDynamicModuleFailure(const QString& name, ZornaManifestNode& node, ModuleFailurePhase phase,
                                    const QString& detail, bool treatAsCore, bool rejectedRetained);
    QString isolateFailedPlugin(const QString& name, ZornaManifestNode& node, bool callStopSteps, bool rejectedRetained,
                                bool* critical);
    void dropPluginStateOfCoreFailure(const QString& name, const ZornaManifestNode& node, bool rejectedRetained);
    static void logPluginFailure(const QString& line, bool critical);
    bool quarantinePlugin(const QString& name);
    bool tryUnloadModuleInstance(const QString& name, ZornaManifestNode& node, bool callStopSteps,
                                 ZornaModuleStatus failureStatus);
    bool tryCleanupPluginInstance(const QString& name, ZornaManifestNode& node, bool callStopSteps,
                                  ZornaModuleStatus failureStatus, bool progress, QString* description);
    void rollbackStartupModules(const QList<QString>& startOrder, const StageMap& stages);
    void doShutdown();
    void finalShutdown();
    static void finalShutdownAll();

    void setStatus(const QString& name, ZornaManifestNode& node, ZornaModuleStatus status, bool alwaysSignal = false);
    void progress(int current, int total, const QString& message);
    void performance(const QString& name, const char* phase, const QElapsedTimer& timer);

    QString normalizeLanguage(const QString& language) const;
    bool getLanguageSupported(const QString& normalized) const;
    bool loadTranslator(QTranslator* translator, const QString& normalized, QString* filePath) const;

    std::unique_ptr<ZornaModuleLoader> loader;
    QTranslator* frameworkTranslator = nullptr;
    QMap<QString, ZornaManifestNode> registry;
    QStringList cleanupOrder;
    QMap<QString, quint64> pluginScopes;
    QSet<QString> quarantined;
    QString coreFolder;
    QString pluginFolder;
    QMap<QString, QVariant> startupContext;
    QString currentLanguage;
    QStringList supportedLanguages;
    bool profiling = true;
    bool shutdownInProgress = false;
    bool finalized = false;
    bool processWide = false; // the instance of getInstance(): never stops modules from its destructor
};
