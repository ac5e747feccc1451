/*
 * Runs the module life cycle over the manifest registry. Start-up parses the manifest, sorts the
 * enabled modules (core before plug-ins, then priority, then name), loads every library, and then
 * calls preInitialize, initialize and postInitialize as three passes over that order, with
 * progress and timing signals. Modules that reach Running are kept in cleanupOrder in start order,
 * and shutdown and rollback walk them in reverse. A core failure aborts start-up and rolls back
 * what was started. A plug-in failure is isolated: its event scope is removed, and the plug-in is
 * stopped and unloaded, or quarantined and retained until the process exits. Every public
 * operation checks that it runs on the owner thread, and nothing starts again once finalized is
 * set.
 */
#include <ZornaModule/ZornaModuleLoader.h>
#include <ZornaModule/ZornaModuleManager.h>

#include "ZornaModuleType.h"

#include <ZornaEvent/ZornaEventManager.h>

#include <QCoreApplication>
#include <QLocale>
#include <QThread>
#include <QTranslator>
#include <QtDebug>

#include <algorithm>
#include <cstdio>
#include <exception>

// Q_INIT_RESOURCE cannot be used inside a namespace, so this file-scope function exists. It runs
// before a translator is loaded so the ":/ZornaModule" resources are registered.
static void ensureZornaModuleResources()
{
    Q_INIT_RESOURCE(ZornaModuleTranslations);
}

namespace {

using Phase = ZornaModuleManager::ModuleFailurePhase;
using Stage = ZornaModuleManager::StartupLifecycleStage;

QString phaseText(Phase phase)
{
    switch (phase) {
    case Phase::PhysicalLoad: return QStringLiteral("physical-load");
    case Phase::PreInitialize: return QStringLiteral("preInitialize");
    case Phase::Initialize: return QStringLiteral("initialize");
    case Phase::PostInitialize: return QStringLiteral("postInitialize");
    }
    return QStringLiteral("unknown");
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Every manager gets its final walk before the application object goes away.
QList<ZornaModuleManager*>& liveManagers()
{
    // The constructor adds each manager to this list and the destructor removes it.
    // finalShutdownAll walks a copy of the list.
    static QList<ZornaModuleManager*> managers;
    return managers;
}

} // namespace

ZornaModuleManager& ZornaModuleManager::getInstance()
{
    static ZornaModuleManager instance;
    // Marks the process-wide instance. Its destructor then runs among static destructors and does
    // not call modules.
    instance.processWide = true;
    return instance;
}

ZornaModuleManager::ZornaModuleManager()
    : loader(std::make_unique<ZornaModuleLoader>()),
      supportedLanguages({QStringLiteral("zh_CN"), QStringLiteral("en_US")})
{
    // Registering the type lets status values travel through queued signal connections.
    qRegisterMetaType<ZornaModuleStatus>("ZornaModuleStatus");
    liveManagers().append(this);
}

ZornaModuleManager::~ZornaModuleManager()
{
    liveManagers().removeAll(this);
    // Any other manager runs its final walk here. The process-wide one only marks still-running
    // modules as retained, so the loader destructor below leaves their libraries loaded.
    if (processWide) {
        // Destroyed among the process's statics, after whatever else the modules use may be gone: modules
        // still running (the process left without its stop sequence) keep their libraries and are not called.
        if (!finalized && !cleanupOrder.isEmpty()) {
            std::fprintf(stderr, "[ZornaManager] %d module(s) still running at process exit; left as they are.\n",
                         int(cleanupOrder.size()));
            for (const QString& name : qAsConst(cleanupOrder))
                loader->retainUntilExit(name);
        }
    } else {
        finalShutdown();
    }
    loader.reset();
    if (frameworkTranslator) {
        // The translator is removed from the application only while an application object still
        // exists.
        if (QCoreApplication::instance())
            QCoreApplication::removeTranslator(frameworkTranslator);
        delete frameworkTranslator;
        frameworkTranslator = nullptr;
    }
}

const QMap<QString, ZornaManifestNode>& ZornaModuleManager::getRegistry() const
{
    return registry;
}

void ZornaModuleManager::setProfileEnabled(bool enabled)
{
    profiling = enabled;
}

bool ZornaModuleManager::isProfileEnabled() const
{
    return profiling;
}

bool ZornaModuleManager::getOnOwnerThread(const QString& operation) const
{
    QThread* current = QThread::currentThread();
    const QCoreApplication* app = QCoreApplication::instance();
    // Both the manager's thread and, if there is one, the application's thread must be the current
    // thread. Without an application object, only the manager's thread counts.
    if (thread() == current && (!app || app->thread() == current))
        return true;
    qWarning().noquote() << QStringLiteral("[ZornaManager] DENIED: %1 must run on the manager/application thread.").arg(operation);
    return false;
}

bool ZornaModuleManager::comesBefore(const ZornaManifestNode& a, const ZornaManifestNode& b) const
{
    // Core (type 0) comes before any other type, and among non-core types the lower number goes
    // first. Example: core "Zeta" with priority 50 comes before plug-in "Alpha" with priority 1.
    // Two plug-ins with equal priority are ordered by name, so "Audio" comes before "Net".
    if (a.moduleType != b.moduleType)
        return a.moduleType == 0 || (b.moduleType != 0 && a.moduleType < b.moduleType);
    if (a.moduleLoadPriority != b.moduleLoadPriority)
        return a.moduleLoadPriority < b.moduleLoadPriority;
    return a.moduleName < b.moduleName;
}

QList<QString> ZornaModuleManager::createStartupOrder() const
{
    QList<QString> order;
    for (const ZornaManifestNode& node : registry) {
        if (node.moduleEnable)
            order << node.moduleName;
    }
    // Only enabled entries take part. Registry names are unique, so the final name comparison
    // never ties and the sort order is fully determined.
    std::sort(order.begin(), order.end(),
              [this](const QString& a, const QString& b) { return comesBefore(registry[a], registry[b]); });
    return order;
}

bool ZornaModuleManager::trackModuleForCleanup(const QString& moduleName)
{
    // A name already tracked is accepted without moving it.
    if (cleanupOrder.contains(moduleName))
        return true;
    auto failed = [&] {
        qCritical() << "[ZornaManager] Failed to track module in normalized cleanup order:" << moduleName;
        return false;
    };
    if (!registry.contains(moduleName))
        return failed();
    const ZornaManifestNode& node = registry[moduleName];
    // The module goes in front of the first tracked entry it comes before, so cleanupOrder stays
    // in start order even for modules loaded at run time. Example: with [CoreA, PlugX] and PlugB
    // having PlugX's priority, PlugB is inserted at index 1.
    for (int i = 0; i < cleanupOrder.size(); ++i) {
        auto listed = registry.constFind(cleanupOrder.at(i));
        if (listed == registry.cend())
            return failed();
        if (comesBefore(node, listed.value())) {
            cleanupOrder.insert(i, moduleName);
            return true;
        }
    }
    cleanupOrder.append(moduleName);
    return true;
}

quint64 ZornaModuleManager::getOrCreatePluginEventScope(const QString& moduleName)
{
    // Zero means no scope. A failed creation is not stored, so the next call tries again.
    if (quint64 scope = pluginScopes.value(moduleName))
        return scope;
    const quint64 scope = ZornaEventManager::createRegistrationScope();
    if (scope)
        pluginScopes.insert(moduleName, scope);
    return scope;
}

int ZornaModuleManager::removePluginEventScope(const QString& moduleName)
{
    auto it = pluginScopes.find(moduleName);
    if (it == pluginScopes.end())
        return 0;
    const quint64 scope = it.value();
    pluginScopes.erase(it);
    // Returns the count ZornaEventManager reports for the scope, or 0 when the module had none.
    return ZornaEventManager::removeRegistrationScope(scope);
}

QMap<QString, QVariant> ZornaModuleManager::contextFor(const ZornaManifestNode& node) const
{
    // Module properties override startup-context keys with the same name.
    QMap<QString, QVariant> context = startupContext;
    for (auto it = node.properties.cbegin(); it != node.properties.cend(); ++it)
        context.insert(it.key(), it.value());
    return context;
}

void ZornaModuleManager::setStatus(const QString& name, ZornaManifestNode& node, ZornaModuleStatus status, bool alwaysSignal)
{
    const bool changed = node.status != status;
    node.status = status;
    // alwaysSignal emits even when the status did not change, for example a repeated Failed.
    if (changed || alwaysSignal)
        emit sigModuleStatusChanged(name, status);
}

void ZornaModuleManager::progress(int current, int total, const QString& message)
{
    emit sigProgressUpdated(current, total, message);
}

void ZornaModuleManager::performance(const QString& name, const char* phase, const QElapsedTimer& timer)
{
    if (profiling)
        emit sigModulePerformance(name, QString::fromLatin1(phase), timer.isValid() ? timer.elapsed() : 0);
}

ZornaModuleManager::GuardResult ZornaModuleManager::callModule(IZornaModule* module, Step step, quint64 scope,
                                                              const QMap<QString, QVariant>* context)
{
    // If the scope cannot be entered, the module is not called at all. Otherwise registrations
    // made during the call land in the plug-in's scope, and the scope is left on every outcome
    // because exceptions are caught in between.
    if (scope && !ZornaEventManager::enterRegistrationScope(scope))
        return {false, QStringLiteral("ZornaEvent registration scope unavailable")};
    GuardResult result{false, QString()};
    try {
        bool ok = false;
        switch (step) {
        // Only PreInitialize reads the context, so callers of the other steps may pass null.
        case Step::PreInitialize: ok = module->preInitialize(*context); break;
        case Step::Initialize: ok = module->initialize(); break;
        case Step::PostInitialize: ok = module->postInitialize(); break;
        case Step::PreStop: ok = module->preStop(); break;
        case Step::Stop: ok = module->stop(); break;
        }
        result = {ok, ok ? QStringLiteral("succeeded") : QStringLiteral("returned false")};
    } catch (const std::exception& e) {
        result = {false, QStringLiteral("threw std::exception: %1").arg(QString::fromLocal8Bit(e.what()))};
    } catch (...) {
        result = {false, QStringLiteral("threw an unknown C++ exception")};
    }
    if (scope)
        ZornaEventManager::leaveRegistrationScope(scope);
    return result;
}

bool ZornaModuleManager::loadPhysically(const QString& name, ZornaManifestNode& node, QString* detail, bool* treatAsCore,
                                        bool* rejectedRetained)
{
    // Core modules load from coreFolder and every other type from pluginFolder.
    const QString& folder = node.moduleType == 0 ? coreFolder : pluginFolder;
    quint64 scope = 0;
    // A plug-in library loads inside its own scope, so registrations made while it loads belong to
    // it. On failure the scope stays in pluginScopes until the failure handler removes it.
    if (node.moduleType == 1) {
        scope = getOrCreatePluginEventScope(name);
        if (!scope) {
            *detail = QStringLiteral("failed to create ZornaEvent registration scope");
            return false;
        }
        if (!ZornaEventManager::enterRegistrationScope(scope)) {
            *detail = QStringLiteral("failed to enter ZornaEvent registration scope");
            return false;
        }
    }
    const ZornaModuleLoadResult result = loader->loadModuleLibrary(node, folder);
    if (scope)
        ZornaEventManager::leaveRegistrationScope(scope);
    node.instance = result.instance;
    if (node.instance)
        return true;
    *detail = result.errorString;
    *treatAsCore = result.metadataRead && result.actualType == 0;
    *rejectedRetained = result.retainedUntilExit;
    return false;
}

bool ZornaModuleManager::startup(HostPrivilegeKey, const QString& manifestPath, const QString& coreDir,
                                 const QString& pluginDir, const QMap<QString, QVariant>& context)
{
    if (!getOnOwnerThread(QStringLiteral("startup()")))
        return false;
    // A new session is refused while anything from an earlier one remains, and always after the
    // final walk.
    if (!cleanupOrder.isEmpty() || !pluginScopes.isEmpty() || !quarantined.isEmpty() || finalized) {
        qCritical().noquote() << "[ZornaManager] Startup denied while a previous module session still owns runtime state.";
        return false;
    }
    coreFolder = coreDir;
    pluginFolder = pluginDir;
    startupContext = context;
    QElapsedTimer total;
    if (profiling)
        total.start();
    if (QCoreApplication::instance()) {
        // Removing before adding keeps one post-routine registration even when startup runs more
        // than once.
        qRemovePostRoutine(&ZornaModuleManager::finalShutdownAll);
        qAddPostRoutine(&ZornaModuleManager::finalShutdownAll);
    }

    progress(1, 100, tr("Parsing module manifest..."));
    if (!ZornaModuleLoader::parseManifest(manifestPath, registry))
        return false;
    const QList<QString> order = createStartupOrder();
    const int n = order.size();
    // Example: n = 3 gives t = 17. The count starts at 1, then takes 3 loads, up to 3 preInit
    // calls, up to 6 init and postInit calls and 3 verify steps, and ends at 17. Skipped modules
    // leave gaps, and the last call jumps to t.
    const int t = 5 * n + 2;
    progress(1, t, tr("Manifest parsed. Preparing modules..."));
    int counter = 1;
    StageMap stages;
    QElapsedTimer phase;

    auto failed = [&](const QString& name, ZornaManifestNode& node, Phase p, const QString& detail, bool asCore,
                      bool retained) {
        // Returns true only when start-up must stop, after rolling back everything already
        // started.
        if (handleStartupModuleFailure(name, node, p, detail, asCore, retained))
            return false; // start-up goes on
        rollbackStartupModules(order, stages);
        return true;
    };

    // Every library is loaded before any module is called.
    for (const QString& name : order) {
        ZornaManifestNode& node = registry[name];
        progress(++counter, t, tr("Loading module: %1").arg(name));
        phase.start();
        QString detail;
        bool asCore = false, retained = false;
        const bool loaded = loadPhysically(name, node, &detail, &asCore, &retained);
        performance(name, "loadLibrary", phase);
        if (loaded)
            stages[name] = Stage::LibraryLoaded;
        else if (failed(name, node, Phase::PhysicalLoad, detail, asCore, retained))
            return false;
    }
    for (const QString& name : order) {
        ZornaManifestNode& node = registry[name];
        // Plug-ins that failed to load have no instance and are skipped in all later passes.
        if (!node.instance)
            continue;
        progress(++counter, t, tr("Injecting environment: %1").arg(name));
        const QMap<QString, QVariant> moduleContext = contextFor(node);
        phase.start();
        // The stage is recorded before the call. That way a rollback also runs the stop steps of a
        // module whose preInitialize failed or threw.
        stages[name] = Stage::PreInitializeCalled;
        const quint64 scope = node.moduleType == 1 ? getOrCreatePluginEventScope(name) : 0;
        const GuardResult r = callModule(node.instance, Step::PreInitialize, scope, &moduleContext);
        performance(name, "preInit", phase);
        if (!r.ok && failed(name, node, Phase::PreInitialize, r.detail, false, false))
            return false;
    }
    const struct {
        Step step;
        Stage stage;
        Phase phase;
        const char* perf;
    } later[] = {{Step::Initialize, Stage::InitializeCalled, Phase::Initialize, "init"},
                 {Step::PostInitialize, Stage::PostInitializeCalled, Phase::PostInitialize, "postInit"}};
    for (const auto& pass : later) {
        for (const QString& name : order) {
            ZornaManifestNode& node = registry[name];
            // Modules marked Failed earlier are not called again.
            if (!node.instance || node.status == ZornaModuleStatus::Failed)
                continue;
            progress(++counter, t,
                     pass.step == Step::Initialize ? tr("Connecting topology: %1").arg(name)
                                                   : tr("Starting module: %1").arg(name));
            phase.start();
            stages[name] = pass.stage;
            const quint64 scope = node.moduleType == 1 ? getOrCreatePluginEventScope(name) : 0;
            const GuardResult r = callModule(node.instance, pass.step, scope, nullptr);
            performance(name, pass.perf, phase);
            if (!r.ok) {
                if (failed(name, node, pass.phase, r.detail, false, false))
                    return false;
            } else if (pass.step == Step::PostInitialize) {
                setStatus(name, node, ZornaModuleStatus::Running, true);
                trackModuleForCleanup(name);
            }
        }
    }
    for (int i = 0; i < n; ++i)
        progress(++counter, t, tr("Verifying system..."));
    progress(t, t, tr("Assembly completed."));
    performance(QStringLiteral("ZornaManager_Global"), "TotalStartup", total);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Failures, clean-up, quarantine and rollback

bool ZornaModuleManager::quarantinePlugin(const QString& name)
{
    // The name is quarantined even when there is no handle to retain, so later loads are still
    // refused.
    quarantined.insert(name);
    return loader->retainUntilExit(name);
}

bool ZornaModuleManager::tryUnloadModuleInstance(const QString& name, ZornaManifestNode& node, bool callStopSteps,
                                                 ZornaModuleStatus failureStatus)
{
    if (!node.instance) {
        qCritical() << "[ZornaManager] Module unload aborted: module has no instance:" << name;
        return false;
    }
    // Without stop steps the walk jumps to unloading, unless an earlier attempt had already
    // reached a later stage.
    if (!callStopSteps && node.cleanupStage == 0)
        node.cleanupStage = 2;
    QString failedStage, detail;
    // cleanupStage records progress: 0 means preStop is next, 1 means stop is next, 2 means unload
    // is next. Example: preStop succeeds and stop throws, so cleanupStage stays 1 and the next
    // attempt calls only stop.
    if (node.cleanupStage == 0) {
        const GuardResult r = callModule(node.instance, Step::PreStop, 0, nullptr);
        if (r.ok)
            node.cleanupStage = 1;
        else
            failedStage = QStringLiteral("preStop"), detail = r.detail;
    }
    if (failedStage.isEmpty() && node.cleanupStage == 1) {
        const GuardResult r = callModule(node.instance, Step::Stop, 0, nullptr);
        if (r.ok)
            node.cleanupStage = 2;
        else
            failedStage = QStringLiteral("stop"), detail = r.detail;
    }
    if (failedStage.isEmpty() && node.cleanupStage == 2 && !loader->unloadModuleLibrary(name, &detail))
        failedStage = QStringLiteral("physical unload");
    // A failed module stays tracked, so the next shutdown walk resumes at the step that failed.
    if (!failedStage.isEmpty()) {
        setStatus(name, node, failureStatus);
        trackModuleForCleanup(name);
        qCritical() << "[ZornaManager] Module unload retained for retry:" << name << "Failed stage:" << failedStage
                    << "Detail:" << detail;
        return false;
    }
    node.instance = nullptr;
    node.cleanupStage = 0;
    cleanupOrder.removeAll(name);
    return true;
}

bool ZornaModuleManager::tryCleanupPluginInstance(const QString& name, ZornaManifestNode& node, bool callStopSteps,
                                                  ZornaModuleStatus failureStatus, bool withProgress, QString* description)
{
    auto describe = [description](const QString& text) {
        if (description)
            *description = text;
    };
    if (!node.instance) {
        describe(QStringLiteral("routesRemoved=0 cleanup=invalid-instance retainedUntilExit=false"));
        return false;
    }
    // Routes go first, so no handler of the plug-in runs while it stops.
    const int routesRemoved = removePluginEventScope(name);
    QString failedStage, detail;
    int failedAt = 0;
    // Without stop steps, for example after a failed load, the plug-in goes straight to unloading.
    if (callStopSteps) {
        if (withProgress)
            progress(1, 3, tr("[%1] Safely pausing business threads (preStop)...").arg(name));
        const GuardResult r = callModule(node.instance, Step::PreStop, 0, nullptr);
        if (!r.ok)
            failedStage = QStringLiteral("preStop"), detail = QStringLiteral("preStop %1").arg(r.detail), failedAt = 0;
    }
    if (failedStage.isEmpty() && callStopSteps) {
        if (withProgress)
            progress(2, 3, tr("[%1] Releasing event bus and memory (stop)...").arg(name));
        const GuardResult r = callModule(node.instance, Step::Stop, 0, nullptr);
        if (!r.ok)
            failedStage = QStringLiteral("stop"), detail = QStringLiteral("stop %1").arg(r.detail), failedAt = 1;
    }
    if (failedStage.isEmpty()) {
        if (withProgress)
            progress(3, 3, tr("[%1] Releasing module handle...").arg(name));
        QString error;
        if (!loader->unloadModuleLibrary(name, &error)) {
            failedStage = QStringLiteral("physical unload");
            detail = QStringLiteral("physical unload returned false: %1").arg(error);
            failedAt = 2;
        }
    }
    if (failedStage.isEmpty()) {
        node.instance = nullptr;
        node.cleanupStage = 0;
        cleanupOrder.removeAll(name);
        // A successful clean-up also lifts an earlier quarantine.
        quarantined.remove(name);
        describe(QStringLiteral("routesRemoved=%1 cleanup=succeeded retainedUntilExit=false").arg(routesRemoved));
        return true;
    }
    // Records the failed step: 0 for preStop, 1 for stop, 2 for unload.
    node.cleanupStage = failedAt;
    setStatus(name, node, failureStatus);
    const bool retained = quarantinePlugin(name);
    if (withProgress)
        progress(3, 3, tr("Unloading failed."));
    describe(QStringLiteral("routesRemoved=%1 cleanup=%2 detail=\"%3\" retainedUntilExit=%4")
                 .arg(routesRemoved)
                 .arg(failedStage, detail, boolText(retained)));
    return false;
}

QString ZornaModuleManager::isolateFailedPlugin(const QString& name, ZornaManifestNode& node, bool callStopSteps,
                                               bool rejectedRetained, bool* critical)
{
    // The library was rejected and its loader kept, so there is no instance to stop. Only routes
    // are removed and the name is quarantined, and the result always counts as critical.
    if (rejectedRetained) {
        const int removed = removePluginEventScope(name);
        const bool retained = quarantinePlugin(name);
        *critical = true;
        return QStringLiteral("routesRemoved=%1 cleanup=physical-rejection retainedUntilExit=%2").arg(removed).arg(boolText(retained));
    }
    QString description = QStringLiteral("routesRemoved=0 cleanup=not-required retainedUntilExit=false");
    *critical = false;
    // It counts as critical only when clean-up of an existing instance fails. Without an instance,
    // only the scope created during loading is dropped.
    if (node.instance)
        *critical = !tryCleanupPluginInstance(name, node, callStopSteps, ZornaModuleStatus::Failed, false, &description);
    else
        removePluginEventScope(name);
    return description;
}

// A library that reported itself as core is handled as a failed core module, whatever the manifest
// says; a plug-in entry's routes and a rejected library's handle are dealt with first.
void ZornaModuleManager::dropPluginStateOfCoreFailure(const QString& name, const ZornaManifestNode& node, bool rejectedRetained)
{
    // Only a plug-in entry can own an event scope or a quarantine entry.
    if (node.moduleType != 1)
        return;
    removePluginEventScope(name);
    if (rejectedRetained)
        quarantinePlugin(name);
}

bool ZornaModuleManager::handleStartupModuleFailure(const QString& name, ZornaManifestNode& node, ModuleFailurePhase phase,
                                                    const QString& detail, bool treatAsCore, bool rejectedRetained)
{
    setStatus(name, node, ZornaModuleStatus::Failed, true);
    // Returning false makes startup roll back and stop. A core failure is never cleaned up here;
    // the rollback does it.
    if (treatAsCore || node.moduleType == 0) {
        dropPluginStateOfCoreFailure(name, node, rejectedRetained);
        qCritical().noquote() << QStringLiteral("[ZornaManager] module=%1 type=Core phase=%2 result=failed detail=\"%3\" baseContinues=false")
                                     .arg(name, phaseText(phase), detail);
        return false;
    }
    bool critical = false;
    // A plug-in that failed in the load phase was never called, so no stop steps are run for it.
    const QString description = isolateFailedPlugin(name, node, phase != Phase::PhysicalLoad, rejectedRetained, &critical);
    logPluginFailure(QStringLiteral("[ZornaManager] module=%1 type=Plugin phase=%2 result=failed detail=\"%3\" %4 baseContinues=true")
                         .arg(name, phaseText(phase), detail, description),
                     critical);
    return true;
}

void ZornaModuleManager::handleDynamicModuleFailure(const QString& name, ZornaManifestNode& node, ModuleFailurePhase phase,
                                                    const QString& detail, bool treatAsCore, bool rejectedRetained)
{
    setStatus(name, node, ZornaModuleStatus::Failed, true);
    const bool callStopSteps = phase != Phase::PhysicalLoad;
    // At run time a core failure does not abort anything. The instance is unloaded right away, and
    // if that fails it stays tracked for the next walk to resume.
    if (treatAsCore || node.moduleType == 0) {
        dropPluginStateOfCoreFailure(name, node, rejectedRetained);
        QString outcome = QStringLiteral("cleanup=not-required");
        if (node.instance)
            outcome = tryUnloadModuleInstance(name, node, callStopSteps, ZornaModuleStatus::Failed)
                ? QStringLiteral("cleanup=succeeded")
                : QStringLiteral("cleanup=retained-for-retry");
        qCritical().noquote() << QStringLiteral("[ZornaManager] module=%1 type=Core phase=%2 result=dynamic-load-failed detail=\"%3\" %4")
                                     .arg(name, phaseText(phase), detail, outcome);
        return;
    }
    bool critical = false;
    const QString description = isolateFailedPlugin(name, node, callStopSteps, rejectedRetained, &critical);
    logPluginFailure(QStringLiteral("[ZornaManager] module=%1 type=Plugin phase=%2 result=dynamic-load-failed detail=\"%3\" %4 baseContinues=true")
                         .arg(name, phaseText(phase), detail, description),
                     critical);
}

void ZornaModuleManager::logPluginFailure(const QString& line, bool critical)
{
    if (critical)
        qCritical().noquote() << line;
    else
        qWarning().noquote() << line;
}

// Takes back what a failed start-up started, in reverse start order. A module whose clean-up
// fails does not stop the walk: every other module is still stopped.
void ZornaModuleManager::rollbackStartupModules(const QList<QString>& startOrder, const StageMap& stages)
{
    for (const QString& name : startOrder) {
        // Every started module that still has an instance is tracked first. Then any clean-up that
        // fails below stays in cleanupOrder for shutdown to retry.
        if (stages.value(name, Stage::NotStarted) != Stage::NotStarted && registry.value(name).instance)
            trackModuleForCleanup(name);
    }
    for (auto it = startOrder.crbegin(); it != startOrder.crend(); ++it) {
        const QString& name = *it;
        const Stage stage = stages.value(name, Stage::NotStarted);
        auto entry = registry.find(name);
        if (stage == Stage::NotStarted || entry == registry.end() || !entry->instance)
            continue;
        ZornaManifestNode& node = entry.value();
        const bool wasFailed = node.status == ZornaModuleStatus::Failed;
        // A module that only reached LibraryLoaded is unloaded without stop steps. This test
        // relies on the declared order of the stage values.
        const bool callStopSteps = int(stage) >= int(Stage::PreInitializeCalled);
        // The module that caused the rollback keeps Failed. Others that cannot be cleaned become
        // UnloadFailed.
        const ZornaModuleStatus failureStatus = wasFailed ? ZornaModuleStatus::Failed : ZornaModuleStatus::UnloadFailed;
        bool ok = false;
        // A plug-in already quarantined during start-up is left as it is.
        if (node.moduleType == 1 && quarantined.contains(name)) {
            qCritical().noquote() << QStringLiteral("[ZornaManager] module=%1 type=Plugin phase=startup-rollback cleanup=already-quarantined retainedUntilExit=true").arg(name);
            continue;
        }
        if (node.moduleType == 1) {
            QString description;
            ok = tryCleanupPluginInstance(name, node, callStopSteps, failureStatus, false, &description);
            if (!ok)
                qCritical().noquote() << QStringLiteral("[ZornaManager] module=%1 type=Plugin phase=startup-rollback %2").arg(name, description);
        } else {
            ok = tryUnloadModuleInstance(name, node, callStopSteps, failureStatus);
        }
        if (ok && !wasFailed)
            setStatus(name, node, ZornaModuleStatus::Unloaded, true);
    }
}

// ---------------------------------------------------------------------------------------------
// Shutdown and run-time loading

void ZornaModuleManager::shutdown(HostPrivilegeKey)
{
    if (getOnOwnerThread(QStringLiteral("shutdown()")))
        doShutdown();
}

// Stops every tracked module in reverse start order. A module whose step fails does not stop the
// walk: a plug-in is quarantined, a core module stays tracked and the next walk resumes it at the
// failed step.
void ZornaModuleManager::doShutdown()
{
    // The flag makes a shutdown request made from a module's own stop code return at once. The
    // walk goes over a copy because clean-up removes names from cleanupOrder.
    if (shutdownInProgress || cleanupOrder.isEmpty())
        return;
    shutdownInProgress = true;
    const QStringList order = cleanupOrder;
    for (auto it = order.crbegin(); it != order.crend(); ++it) {
        const QString& name = *it;
        auto entry = registry.find(name);
        // An entry with no instance is logged and left tracked.
        if (entry == registry.end() || !entry->instance) {
            qCritical() << "[ZornaManager] Shutdown retained inconsistent module entry:" << name;
            continue;
        }
        ZornaManifestNode& node = entry.value();
        QElapsedTimer timer;
        if (profiling)
            timer.start();
        bool ok = false;
        if (node.moduleType == 1 && quarantined.contains(name)) {
            qCritical().noquote() << QStringLiteral("[ZornaManager] module=%1 type=Plugin phase=shutdown cleanup=already-quarantined retainedUntilExit=true").arg(name);
            continue;
        }
        if (node.moduleType == 1) {
            QString description;
            ok = tryCleanupPluginInstance(name, node, true, ZornaModuleStatus::UnloadFailed, false, &description);
            if (!ok) {
                qCritical().noquote() << QStringLiteral("[ZornaManager] module=%1 type=Plugin phase=shutdown %2").arg(name, description);
                // A plug-in that failed is quarantined, so it leaves the tracked list and no later
                // walk calls it.
                cleanupOrder.removeAll(name); // quarantined: nothing calls it again
            }
        } else {
            ok = tryUnloadModuleInstance(name, node, true, ZornaModuleStatus::UnloadFailed);
        }
        if (ok)
            setStatus(name, node, ZornaModuleStatus::Unloaded, true);
        performance(name, "stop", timer);
    }
    shutdownInProgress = false;
}

// The last walk, run before the application object is destroyed (or by the destructor when there
// never was one): whatever still cannot be stopped keeps its library until the process ends and
// is never called again; every other library is released now.
void ZornaModuleManager::finalShutdown()
{
    if (finalized)
        return;
    doShutdown();
    // Every name still tracked after the walk failed to stop, so its library is retained until the
    // process ends.
    for (const QString& name : qAsConst(cleanupOrder)) {
        const ZornaManifestNode& node = registry[name];
        loader->retainUntilExit(name);
        if (node.moduleType == 1)
            quarantined.insert(name);
        qCritical().noquote() << QStringLiteral("[ZornaManager] module=%1 type=%2 phase=final-shutdown cleanup=failed retainedUntilExit=true")
                                     .arg(name, ZornaModuleType::text(node.moduleType));
    }
    cleanupOrder.clear();
    // Replacing the loader destroys the old one, which unloads every handle not retained. Later
    // calls find an empty loader.
    loader = std::make_unique<ZornaModuleLoader>();
    finalized = true;
}

void ZornaModuleManager::finalShutdownAll()
{
    const QList<ZornaModuleManager*> managers = liveManagers();
    for (ZornaModuleManager* manager : managers)
        manager->finalShutdown();
}

// The registry entry a run-time load or unload works on; null off the owner thread, after the
// final walk, or for a name the manifest does not have.
ZornaManifestNode* ZornaModuleManager::runtimeEntry(const QString& operation, const QString& moduleName)
{
    if (!getOnOwnerThread(operation) || finalized)
        return nullptr;
    auto entry = registry.find(moduleName);
    return entry == registry.end() ? nullptr : &entry.value();
}

bool ZornaModuleManager::loadModule(const QString& moduleName)
{
    ZornaManifestNode* entry = runtimeEntry(QStringLiteral("loadModule('%1')").arg(moduleName), moduleName);
    if (!entry)
        return false;
    ZornaManifestNode& node = *entry;
    const QString& name = moduleName;
    // A quarantined plug-in can never be loaded again in this process.
    if (quarantined.contains(name)) {
        qWarning().noquote() << QStringLiteral("[ZornaManager] module=%1 type=Plugin result=load-denied reason=isolated-retained-until-process-exit").arg(name);
        return false;
    }
    // A Running module with an instance and no clean-up in progress is already loaded, so the call
    // succeeds without doing anything.
    if (node.status == ZornaModuleStatus::Running) {
        if (node.instance && node.cleanupStage == 0)
            return true;
        qCritical() << "[ZornaManager] Active module has inconsistent runtime state:" << name;
        return false;
    }
    // Leftover state from a failed clean-up blocks a new instance.
    if (node.instance || node.cleanupStage != 0) {
        qCritical() << "[ZornaManager] Load denied while previous module instance awaits cleanup:" << name;
        return false;
    }
    progress(1, 4, tr("[%1] Reading module library...").arg(name));
    QString detail;
    bool asCore = false, retained = false;
    if (!loadPhysically(name, node, &detail, &asCore, &retained)) {
        handleDynamicModuleFailure(name, node, Phase::PhysicalLoad, detail, asCore, retained);
        progress(4, 4, tr("Loading failed."));
        return false;
    }
    const QMap<QString, QVariant> context = contextFor(node);
    QElapsedTimer timer;
    if (profiling)
        timer.start();
    const struct {
        Step step;
        Phase phase;
        int current;
        QString message;
    } steps[] = {
        {Step::PreInitialize, Phase::PreInitialize, 2, tr("[%1] Injecting environment configuration (preInit)...").arg(name)},
        {Step::Initialize, Phase::Initialize, 3, tr("[%1] Connecting event bus topology (init)...").arg(name)},
        {Step::PostInitialize, Phase::PostInitialize, 4, tr("[%1] Starting business logic (postInit)...").arg(name)},
    };
    // Each step runs in the plug-in's scope, and the first failure hands over to the run-time
    // failure handler.
    for (const auto& s : steps) {
        progress(s.current, 4, s.message);
        const quint64 scope = node.moduleType == 1 ? getOrCreatePluginEventScope(name) : 0;
        const GuardResult r = callModule(node.instance, s.step, scope, &context);
        if (!r.ok) {
            performance(name, "dynamicLoadFailed", timer);
            handleDynamicModuleFailure(name, node, s.phase, r.detail, false, false);
            progress(4, 4, tr("Loading failed."));
            return false;
        }
    }
    performance(name, "dynamicLoadSuccess", timer);
    // A successful run-time load clears any clean-up stage left over.
    node.cleanupStage = 0;
    setStatus(name, node, ZornaModuleStatus::Running, true);
    trackModuleForCleanup(name);
    progress(4, 4, tr("Loading completed."));
    return true;
}

bool ZornaModuleManager::unloadModule(const QString& moduleName)
{
    ZornaManifestNode* entry = runtimeEntry(QStringLiteral("unloadModule('%1')").arg(moduleName), moduleName);
    if (!entry)
        return false;
    ZornaManifestNode& node = *entry;
    const QString& name = moduleName;
    // Core modules are only stopped by shutdown or rollback.
    if (node.moduleType == 0) {
        qWarning() << "[ZornaManager] DENIED: Cannot dynamically unload Core Module:" << name;
        return false;
    }
    if (quarantined.contains(name)) {
        qWarning().noquote() << QStringLiteral("[ZornaManager] module=%1 type=Plugin result=unload-denied reason=already-isolated-retained-until-process-exit").arg(name);
        return false;
    }
    // A module that is already unloaded counts as success, but only if it holds no runtime state.
    if (node.status == ZornaModuleStatus::Unloaded) {
        if (!node.instance && node.cleanupStage == 0)
            return true;
        qCritical() << "[ZornaManager] Unloaded module retains runtime state:" << name;
        return false;
    }
    if (!node.instance) {
        qCritical() << "[ZornaManager] Dynamic unload aborted: active module has no instance:" << name;
        return false;
    }
    QElapsedTimer timer;
    if (profiling)
        timer.start();
    QString description;
    if (tryCleanupPluginInstance(name, node, true, ZornaModuleStatus::UnloadFailed, true, &description)) {
        performance(name, "dynamicUnload", timer);
        setStatus(name, node, ZornaModuleStatus::Unloaded, true);
        progress(3, 3, tr("Unloading completed."));
        return true;
    }
    // The failed plug-in is now quarantined, so it is dropped from the tracked list.
    cleanupOrder.removeAll(name);
    qCritical().noquote() << QStringLiteral("[ZornaManager] module=%1 type=Plugin phase=dynamic-unload %2").arg(name, description);
    performance(name, "dynamicUnloadFailed", timer);
    return false;
}

// ---------------------------------------------------------------------------------------------
// Languages of the progress texts

QStringList ZornaModuleManager::getSupportedLanguages() const
{
    return supportedLanguages;
}

QString ZornaModuleManager::getCurrentLanguage() const
{
    return currentLanguage;
}

QString ZornaModuleManager::normalizeLanguage(const QString& language) const
{
    // Example: "en-us" becomes "en_us", which matches "en_US" when letter case is ignored. "en"
    // does not match directly, but QLocale("en").name() gives "en_US". An unmatched name is
    // returned as it is, so the support check rejects it.
    QString name = language.trimmed();
    if (name.isEmpty())
        return name;
    name.replace(QLatin1Char('-'), QLatin1Char('_'));
    for (const QString& supported : supportedLanguages) {
        if (supported.compare(name, Qt::CaseInsensitive) == 0)
            return supported;
    }
    const QString localeName = QLocale(name).name();
    for (const QString& supported : supportedLanguages) {
        if (supported.compare(localeName, Qt::CaseInsensitive) == 0)
            return supported;
    }
    return name;
}

bool ZornaModuleManager::getLanguageSupported(const QString& normalized) const
{
    return supportedLanguages.contains(normalized);
}

bool ZornaModuleManager::loadTranslator(QTranslator* translator, const QString& normalized, QString* filePath) const
{
    if (!translator)
        return false;
    // Each supported language has one compiled translation inside the module's Qt resources.
    const QString path = QStringLiteral(":/ZornaModule/Resources/Translations/ZornaModule_%1.qm").arg(normalized);
    if (!translator->load(path))
        return false;
    if (filePath)
        *filePath = path;
    return true;
}

bool ZornaModuleManager::getLanguageAvailable(const QString& language) const
{
    const QString normalized = normalizeLanguage(language);
    if (!getLanguageSupported(normalized))
        return false;
    ensureZornaModuleResources();
    QTranslator probe;
    // The probe translator is thrown away; the call only shows whether the file loads.
    return loadTranslator(&probe, normalized, nullptr);
}

bool ZornaModuleManager::setLanguage(const QString& language)
{
    // Translators can only be installed on an existing application object.
    if (!QCoreApplication::instance())
        return false;
    const QString normalized = normalizeLanguage(language);
    if (!getLanguageSupported(normalized)) {
        qWarning() << "[ZornaModuleManager] Unsupported language:" << language << "Supported languages:" << supportedLanguages;
        return false;
    }
    // The same language is loaded again only if no translator is installed.
    if (normalized == currentLanguage && frameworkTranslator)
        return true;
    ensureZornaModuleResources();
    auto* translator = new QTranslator(this);
    QString path;
    if (!loadTranslator(translator, normalized, &path)) {
        delete translator;
        qWarning() << "[ZornaModuleManager] Failed to load translator for language:" << normalized;
        return false;
    }
    QTranslator* previous = frameworkTranslator;
    const QString previousLanguage = currentLanguage;
    // The new translator is installed before the previous one is removed, so texts never fall back
    // in between. If installing fails, the earlier translator and language are restored.
    frameworkTranslator = translator;
    currentLanguage = normalized;
    if (!QCoreApplication::installTranslator(translator)) {
        frameworkTranslator = previous;
        currentLanguage = previousLanguage;
        delete translator;
        qWarning() << "[ZornaModuleManager] Failed to install translator:" << path;
        return false;
    }
    if (previous) {
        QCoreApplication::removeTranslator(previous);
        delete previous;
    }
    return true;
}

#include "ZornaModule/moc_ZornaModuleManager.cpp"
