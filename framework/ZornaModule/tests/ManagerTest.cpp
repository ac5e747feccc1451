/*
 * Drives ZornaModuleManager through start-up, run-time loading and unloading, failure handling and
 * shutdown. Each test feeds startManager a list of ManifestEntry items naming fixture modules,
 * whose manifest properties make them echo context values, register an event route or fail a
 * chosen phase. ManagerSignals collects the progress texts and status changes the manager emits,
 * MessageCapture collects Qt log lines, and the fixture journal records every lifecycle call in
 * order. Together they pin down several behaviours: the start order and its reverse at shutdown,
 * and a failing core rolling back the whole start. They also cover a failing plugin being removed
 * while the start goes on, and modules whose clean-up fails being retried or kept until exit.
 */
#include <ZornaModule/ZornaModuleManager.h>

#include "ModuleTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

// Sends a synchronous event with the given id and returns the reply as text; the tests read an
// empty string as no module answering that id any more.
QString route(int id)
{
    return ZornaEventManager::sendSyncEvent(ZornaEventType(id)).toString();
}

// Prefixes each step with the module name and appends suffix, e.g. steps("PlugB", {"stop"}) gives
// {"PlugB.stop"}.
QStringList steps(const QString& module, const QStringList& names, const QString& suffix = QString())
{
    QStringList out;
    for (const QString& n : names)
        out << module + "." + n + suffix;
    return out;
}

} // namespace

TEST(ModuleManager, StartsInFourPassesAndStopsInReverse)
{
    ZornaModuleManager manager;
    ManagerSignals seen(manager);
    takeFixtureJournal();
    // Fields are name, kind, enabled flag, an ordering number and properties. echo lists context
    // keys the module writes to the journal as ctx lines, route registers the event id it answers,
    // and the disabled CoreC is never loaded.
    const QList<ManifestEntry> entries = {
        {"CoreA", "core", true, 200, {{"echo", "BaseDelayMs,Extra"}, {"Extra", "fromManifest"}, {"BaseDelayMs", "7"}}},
        {"CoreB", "core", true, 100},
        {"PlugB", "plugin", true, {}},
        {"PlugA", "plugin", true, 5, {{"route", "1601"}, {"echo", "BaseDelayMs"}}},
        {"CoreC", "core", false},
    };
    ASSERT_TRUE(startManager(manager, entries));

    // Construction follows the start order: CoreB (100) before CoreA (200), then PlugA (5) before
    // PlugB, which has no number. Each phase runs for every module before the next phase begins,
    // and plugin steps carry the @scope suffix.
    QStringList expected = {"CoreB.construct", "CoreA.construct", "PlugA.construct@scope", "PlugB.construct@scope",
                            "CoreB.preInitialize", "CoreA.ctx.BaseDelayMs=7", "CoreA.ctx.Extra=fromManifest",
                            "CoreA.preInitialize", "PlugA.ctx.BaseDelayMs=100", "PlugA.preInitialize@scope",
                            "PlugB.preInitialize@scope"};
    for (const char* step : {"initialize", "postInitialize"})
        expected << "CoreB." + QString(step) << "CoreA." + QString(step) << "PlugA." + QString(step) + "@scope"
                 << "PlugB." + QString(step) + "@scope";
    EXPECT_EQ(takeFixtureJournal(), expected);

    // The total is two fixed steps plus five per enabled module: for four modules, 2 + 4 × 5 = 22.
    // The per-module phases take 2 to 17, verifying takes 18 to 21 and completion 22; only the
    // first line is out of 100.
    QStringList progress = {"1/100 Parsing module manifest...", "1/22 Manifest parsed. Preparing modules..."};
    const QStringList order = {"CoreB", "CoreA", "PlugA", "PlugB"};
    int step = 2;
    for (const char* text : {"Loading module: %1", "Injecting environment: %1", "Connecting topology: %1", "Starting module: %1"})
        for (const QString& name : order)
            progress << QStringLiteral("%1/22 ").arg(step++) + QString(text).arg(name);
    for (int i = 0; i < 4; ++i)
        progress << QStringLiteral("%1/22 Verifying system...").arg(step++);
    progress << "22/22 Assembly completed.";
    EXPECT_EQ(seen.progress, progress);
    EXPECT_EQ(seen.statuses, QStringList({"CoreB=1", "CoreA=1", "PlugA=1", "PlugB=1"}));
    // The clean-up order equals the start order; shutdown walks it backwards.
    EXPECT_EQ(manager.getCleanupOrder(), order);
    EXPECT_EQ(route(1601), "PlugA");
    // A disabled entry stays in the registry with the Unloaded status.
    EXPECT_EQ(manager.getRegistry()["CoreC"].status, ZornaModuleStatus::Unloaded);

    {
        MessageCapture capture;
        // A second start while the first session's modules still run is refused with a critical
        // log line.
        EXPECT_FALSE(startManager(manager, entries));
        EXPECT_EQ(capture.texts(QtCriticalMsg),
                  QStringList{"[ZornaManager] Startup denied while a previous module session still owns runtime state."});
    }

    seen.statuses.clear();
    manager.shutdown(ZornaBootstrap::key());
    // In reverse start order, each module runs preStop, stop and destroy before the next module
    // begins.
    EXPECT_EQ(takeFixtureJournal(), steps("PlugB", {"preStop", "stop", "destroy"}) + steps("PlugA", {"preStop", "stop", "destroy"})
                                        + steps("CoreA", {"preStop", "stop", "destroy"}) + steps("CoreB", {"preStop", "stop", "destroy"}));
    EXPECT_EQ(seen.statuses, QStringList({"PlugB=0", "PlugA=0", "CoreA=0", "CoreB=0"}));
    EXPECT_TRUE(route(1601).isEmpty());
    // Shutdown clears the instance of every module it released.
    for (const QString& name : order)
        EXPECT_EQ(manager.getRegistry()[name].instance, nullptr);

    manager.shutdown(ZornaBootstrap::key());
    EXPECT_TRUE(takeFixtureJournal().isEmpty()) << "a second shutdown finds nothing to stop";
    EXPECT_TRUE(startManager(manager, {{"CoreA"}})) << "a new start-up after a complete shutdown";
    manager.shutdown(ZornaBootstrap::key());
}

TEST(ModuleManager, AnEmptyStartAndAWrongThreadAreHandled)
{
    ZornaModuleManager manager;
    ManagerSignals seen(manager);
    // With no enabled module the count is 2 + 5 × 0 = 2: parsing, then completion.
    EXPECT_TRUE(startManager(manager, {{"CoreA", "core", false}}));
    EXPECT_EQ(seen.progress, QStringList({"1/100 Parsing module manifest...", "1/2 Manifest parsed. Preparing modules...",
                                          "2/2 Assembly completed."}));

    MessageCapture capture;
    // Starts as true, so the check below shows the thread's call really returned false.
    bool started = true;
    // The manager was created on the test's thread, so a start-up from another thread is denied
    // with a warning.
    std::thread([&] { started = startManager(manager, {{"CoreA"}}); }).join();
    EXPECT_FALSE(started);
    EXPECT_EQ(capture.texts(QtWarningMsg),
              QStringList{"[ZornaManager] DENIED: startup() must run on the manager/application thread."});
}

TEST(ModuleManager, AFailingCoreModuleRollsBackTheStartedOnes)
{
    struct Case {
        const char* failing;
        QStringList rollback; // journal from the first clean-up on
    };
    // CoreB's fail property makes the named phase return false; the cores start as CoreA, CoreB,
    // CoreC and PlugA follows them.
    const QList<Case> cases = {
        {"initialize",
         steps("PlugA", {"preStop", "stop", "destroy"}) + steps("CoreC", {"preStop", "stop", "destroy"})
             + steps("CoreB", {"preStop", "stop", "destroy"}) + steps("CoreA", {"preStop", "stop", "destroy"})},
        // Modules after the failing one were only loaded: they are released without being stopped.
        {"preInitialize",
         QStringList{"PlugA.destroy", "CoreC.destroy"} + steps("CoreB", {"preStop", "stop", "destroy"})
             + steps("CoreA", {"preStop", "stop", "destroy"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        ZornaModuleManager manager;
        ManagerSignals seen(manager);
        MessageCapture capture;
        takeFixtureJournal();
        EXPECT_FALSE(startManager(manager, {{"CoreA", "core", true, 1},
                                            {"CoreB", "core", true, 2, {{"fail." + QString(c.failing), "false"}}},
                                            {"CoreC", "core", true, 3},
                                            {"PlugA", "plugin", true, {}, {{"route", "1602"}}}}));
        const QStringList journal = takeFixtureJournal();
        // Start-up lines before the rollback differ per case, so the comparison begins at the
        // first expected clean-up step.
        const int first = journal.indexOf(c.rollback.first());
        ASSERT_GE(first, 0) << journal.join(' ').toStdString();
        // In the initialize case every module had passed preInitialize, so all four are stopped in
        // reverse start order, CoreB included.
        EXPECT_EQ(journal.mid(first), c.rollback);
        EXPECT_TRUE(capture.texts(QtCriticalMsg)
                        .contains(QStringLiteral("[ZornaManager] module=CoreB type=Core phase=%1 result=failed "
                                                 "detail=\"returned false\" baseContinues=false").arg(c.failing)));
        // Only the failing core ends as Failed; the others end Unloaded, and the clean-up order
        // and routes are cleared.
        EXPECT_EQ(manager.getRegistry()["CoreB"].status, ZornaModuleStatus::Failed);
        for (const char* name : {"CoreA", "CoreC", "PlugA"})
            EXPECT_EQ(manager.getRegistry()[name].status, ZornaModuleStatus::Unloaded) << name;
        EXPECT_TRUE(manager.getCleanupOrder().isEmpty());
        EXPECT_TRUE(route(1602).isEmpty());
    }
}

TEST(ModuleManager, APluginThatReportsItselfAsCoreFailsTheStart)
{
    ZornaModuleManager manager;
    MessageCapture capture;
    takeFixtureJournal();
    // Impostor is listed as a plugin, but its library reports another name and the Core type. The
    // log line names that Core type, the start fails, and CoreA is released as well.
    EXPECT_FALSE(startManager(manager, {{"CoreA"}, {"Impostor", "plugin"}}));
    EXPECT_EQ(takeFixtureJournal(), QStringList({"CoreA.construct", "Impostor.construct@scope", "Impostor.destroy",
                                                 "CoreA.destroy"}));
    const QString line = QStringLiteral("[ZornaManager] module=Impostor type=Core phase=physical-load result=failed "
                                        "detail=\"path=%1/libImpostor.so expectedName=Impostor actualName=NotImpostor "
                                        "expectedType=Plugin actualType=Core\" baseContinues=false").arg(pluginDir());
    EXPECT_TRUE(capture.texts(QtCriticalMsg).contains(line)) << capture.texts(QtCriticalMsg).join('\n').toStdString();
}

TEST(ModuleManager, FailingPluginsLoseTheirRoutesWhileTheStartGoesOn)
{
    ZornaModuleManager manager;
    ManagerSignals seen(manager);
    MessageCapture capture;
    takeFixtureJournal();
    // PlugA fails after registering its route, PlugB fails in preInitialize, and MissingDep cannot
    // be loaded at all; start-up still succeeds with CoreA running.
    ASSERT_TRUE(startManager(manager, {{"CoreA"},
                                       {"PlugA", "plugin", true, {}, {{"route", "1603"}, {"fail.postInitialize", "false"}}},
                                       {"PlugB", "plugin", true, {}, {{"fail.preInitialize", "false"}}},
                                       {"MissingDep", "plugin"}}));
    EXPECT_EQ(manager.getRegistry()["CoreA"].status, ZornaModuleStatus::Running);
    for (const char* name : {"PlugA", "PlugB", "MissingDep"}) {
        EXPECT_EQ(manager.getRegistry()[name].status, ZornaModuleStatus::Failed) << name;
        EXPECT_EQ(manager.getRegistry()[name].instance, nullptr) << name;
        EXPECT_FALSE(manager.isQuarantined(name)) << name;
    }
    EXPECT_TRUE(route(1603).isEmpty());
    EXPECT_TRUE(capture.texts(QtCriticalMsg).isEmpty());
    const QStringList warnings = capture.texts(QtWarningMsg);
    // PlugA had registered its route and reports routes removed, PlugB failed before that and
    // reports none, and a library that never loaded needs no clean-up.
    EXPECT_TRUE(warnings.contains("[ZornaManager] module=PlugA type=Plugin phase=postInitialize result=failed detail=\"returned false\" "
                                  "routesRemoved=2 cleanup=succeeded retainedUntilExit=false baseContinues=true"));
    EXPECT_TRUE(warnings.contains("[ZornaManager] module=PlugB type=Plugin phase=preInitialize result=failed detail=\"returned false\" "
                                  "routesRemoved=0 cleanup=succeeded retainedUntilExit=false baseContinues=true"));
    const QString missing = warnings.filter("module=MissingDep").value(0);
    EXPECT_TRUE(missing.startsWith("[ZornaManager] module=MissingDep type=Plugin phase=physical-load result=failed detail=\"path="));
    EXPECT_TRUE(missing.endsWith("libZornaGoneDep.so [NOT FOUND]\" routesRemoved=0 cleanup=not-required retainedUntilExit=false baseContinues=true"))
        << missing.toStdString();

    // PlugB gets a loading and an injecting line but nothing after its preInitialize fails, while
    // the last line still reads 22/22.
    EXPECT_EQ(seen.progress.filter("PlugB"), QStringList({"5/22 Loading module: PlugB", "8/22 Injecting environment: PlugB"}));
    EXPECT_EQ(seen.progress.last(), "22/22 Assembly completed.");
    EXPECT_TRUE(takeFixtureJournal().filter("MissingDep").isEmpty()) << "no preStop or stop for a library that never loaded";
    manager.shutdown(ZornaBootstrap::key());
}

TEST(ModuleManager, APluginWhoseCleanupFailsIsQuarantined)
{
    MessageCapture capture;
    auto manager = std::make_unique<ZornaModuleManager>();
    takeFixtureJournal();
    // PlugQ fails postInitialize and then throws from stop during its own clean-up, so its library
    // cannot be released.
    ASSERT_TRUE(startManager(*manager, {{"CoreA"},
                                        {"PlugQ", "plugin", true, {},
                                         {{"route", "1604"}, {"fail.postInitialize", "false"}, {"fail.stop", "throw"}}}}));
    EXPECT_TRUE(manager->isQuarantined("PlugQ"));
    EXPECT_NE(manager->getRegistry()["PlugQ"].instance, nullptr) << "its library stays loaded";
    // Records the step where clean-up broke off, the same value a failed stop leaves in the
    // shutdown test below.
    EXPECT_EQ(manager->getRegistry()["PlugQ"].cleanupStage, 1);
    EXPECT_TRUE(route(1604).isEmpty()) << "its routes are removed before it is asked to stop";
    EXPECT_TRUE(capture.texts(QtCriticalMsg)
                    .contains("[ZornaManager] module=PlugQ type=Plugin phase=postInitialize result=failed detail=\"returned false\" "
                              "routesRemoved=2 cleanup=stop detail=\"stop threw std::exception: fixture stop\" "
                              "retainedUntilExit=true baseContinues=true"));
    // A quarantined plugin can be neither loaded nor unloaded again.
    EXPECT_FALSE(manager->loadModule("PlugQ"));
    EXPECT_FALSE(manager->unloadModule("PlugQ"));
    manager->shutdown(ZornaBootstrap::key());
    EXPECT_EQ(manager->getRegistry()["CoreA"].status, ZornaModuleStatus::Unloaded);
    EXPECT_FALSE(startManager(*manager, {{"CoreA"}})) << "a quarantined plug-in blocks a new start-up";
    manager.reset();
    // Even destroying the manager leaves the quarantined plugin's object alive.
    EXPECT_TRUE(takeFixtureJournal().filter("PlugQ.destroy").isEmpty());
}

TEST(ModuleManager, ShutdownGoesOnPastAFailingModuleAndResumesItLater)
{
    ZornaModuleManager manager;
    ManagerSignals seen(manager);
    // failTimes.stop limits CoreB's failing stop to one call, so a later shutdown can finish it.
    ASSERT_TRUE(startManager(manager, {{"CoreA", "core", true, 1},
                                       {"CoreB", "core", true, 2, {{"fail.stop", "false"}, {"failTimes.stop", "1"}}},
                                       {"CoreC", "core", true, 3}}));
    takeFixtureJournal();
    seen.statuses.clear();
    MessageCapture capture;
    manager.shutdown(ZornaBootstrap::key());
    // Shutdown does not halt at CoreB: CoreC before it and CoreA after it are fully released,
    // while CoreB keeps its object and stays in the clean-up order.
    EXPECT_EQ(takeFixtureJournal(), steps("CoreC", {"preStop", "stop", "destroy"}) + steps("CoreB", {"preStop", "stop"})
                                        + steps("CoreA", {"preStop", "stop", "destroy"}));
    EXPECT_EQ(seen.statuses, QStringList({"CoreC=0", "CoreB=4", "CoreA=0"}));
    EXPECT_EQ(manager.getCleanupOrder(), QStringList{"CoreB"});
    EXPECT_EQ(manager.getRegistry()["CoreB"].cleanupStage, 1);
    EXPECT_EQ(capture.count(QtCriticalMsg, "[ZornaManager] Module unload retained for retry: \"CoreB\" Failed stage: \"stop\""), 1);

    manager.shutdown(ZornaBootstrap::key());
    EXPECT_EQ(takeFixtureJournal(), QStringList({"CoreB.stop", "CoreB.destroy"})) << "resumed at the failed step";
    EXPECT_EQ(manager.getRegistry()["CoreB"].status, ZornaModuleStatus::Unloaded);
    EXPECT_TRUE(manager.getCleanupOrder().isEmpty());
}

TEST(ModuleManager, TheFinalWalkRetriesOnceAndThenLeavesTheModuleAlone)
{
    MessageCapture capture;
    auto manager = std::make_unique<ZornaModuleManager>();
    // CoreStuck's stop fails on every call.
    ASSERT_TRUE(startManager(*manager, {{"CoreA", "core", true, 1}, {"CoreStuck", "core", true, 2, {{"fail.stop", "false"}}}}));
    manager->shutdown(ZornaBootstrap::key());
    takeFixtureJournal();
    manager.reset();
    // After shutdown left CoreStuck retained, destroying the manager tries stop once more. When
    // that fails too, it never calls destroy and logs the module as retained until exit.
    EXPECT_EQ(takeFixtureJournal(), QStringList{"CoreStuck.stop"});
    EXPECT_TRUE(capture.texts(QtCriticalMsg)
                    .contains("[ZornaManager] module=CoreStuck type=Core phase=final-shutdown cleanup=failed retainedUntilExit=true"));
}

TEST(ModuleManager, LoadsAndUnloadsSingleModulesAtRunTime)
{
    ZornaModuleManager manager;
    ManagerSignals seen(manager);
    ASSERT_TRUE(startManager(manager, {{"CoreA"}, {"PlugA", "plugin", true, {}, {{"route", "1605"}}}, {"PlugB", "plugin", false}}));
    seen.progress.clear();
    seen.statuses.clear();
    takeFixtureJournal();

    // Loading a module that is already running succeeds without emitting anything.
    EXPECT_TRUE(manager.loadModule("PlugA"));
    EXPECT_TRUE(seen.progress.isEmpty() && seen.statuses.isEmpty()) << "a running module is left as it is";
    EXPECT_FALSE(manager.loadModule("Unknown"));

    EXPECT_TRUE(manager.loadModule("PlugB")) << "a disabled entry can be started at run time";
    // A run-time load reports four steps, then repeats the last count with the completion text.
    EXPECT_EQ(seen.progress, QStringList({"1/4 [PlugB] Reading module library...",
                                          "2/4 [PlugB] Injecting environment configuration (preInit)...",
                                          "3/4 [PlugB] Connecting event bus topology (init)...",
                                          "4/4 [PlugB] Starting business logic (postInit)...", "4/4 Loading completed."}));
    EXPECT_EQ(takeFixtureJournal(), steps("PlugB", {"construct", "preInitialize", "initialize", "postInitialize"}, "@scope"));
    EXPECT_EQ(seen.statuses, QStringList{"PlugB=1"});

    MessageCapture capture;
    // Core modules may not be unloaded at run time.
    EXPECT_FALSE(manager.unloadModule("CoreA"));
    EXPECT_EQ(capture.texts(QtWarningMsg), QStringList{"[ZornaManager] DENIED: Cannot dynamically unload Core Module: \"CoreA\""});

    seen.progress.clear();
    EXPECT_TRUE(manager.unloadModule("PlugA"));
    // A run-time unload reports three steps plus completion and removes the plugin's route.
    EXPECT_EQ(seen.progress, QStringList({"1/3 [PlugA] Safely pausing business threads (preStop)...",
                                          "2/3 [PlugA] Releasing event bus and memory (stop)...",
                                          "3/3 [PlugA] Releasing module handle...", "3/3 Unloading completed."}));
    EXPECT_TRUE(route(1605).isEmpty());
    EXPECT_TRUE(manager.unloadModule("PlugA")) << "already unloaded";
    // The unloaded plugin leaves the clean-up order, and the module loaded at run time appears at
    // its end.
    EXPECT_EQ(manager.getCleanupOrder(), QStringList({"CoreA", "PlugB"}));
    manager.shutdown(ZornaBootstrap::key());
}

TEST(ModuleManager, ProgressTextsFollowTheLanguage)
{
    auto manager = std::make_unique<ZornaModuleManager>();
    ManagerSignals seen(*manager);
    EXPECT_EQ(manager->getSupportedLanguages(), QStringList({"zh_CN", "en_US"}));
    EXPECT_TRUE(manager->getCurrentLanguage().isEmpty());
    // Availability ignores letter case.
    EXPECT_TRUE(manager->getLanguageAvailable("ZH_cn"));
    EXPECT_FALSE(manager->getLanguageAvailable("fr"));
    {
        MessageCapture capture;
        // Unsupported and empty names are refused and leave the language unset.
        EXPECT_FALSE(manager->setLanguage("fr_FR"));
        EXPECT_FALSE(manager->setLanguage(""));
        EXPECT_EQ(capture.texts(QtWarningMsg).value(0),
                  "[ZornaModuleManager] Unsupported language: \"fr_FR\" Supported languages: (\"zh_CN\", \"en_US\")");
        EXPECT_TRUE(manager->getCurrentLanguage().isEmpty());
    }

    // Surrounding spaces are trimmed and the dash and case are normalised to zh_CN; after that,
    // the progress texts come translated.
    ASSERT_TRUE(manager->setLanguage(" zh-CN "));
    EXPECT_EQ(manager->getCurrentLanguage(), "zh_CN");
    ASSERT_TRUE(startManager(*manager, {{"CoreA"}}));
    EXPECT_EQ(seen.progress, QStringList({"1/100 正在解析模块清单...", "1/7 清单解析完成，正在准备模块...", "2/7 正在加载模块：CoreA",
                                          "3/7 正在配置运行环境：CoreA", "4/7 正在连接模块拓扑：CoreA", "5/7 正在启动模块：CoreA",
                                          "6/7 系统校验中...", "7/7 模块准备完成。"}));
    manager->shutdown(ZornaBootstrap::key());

    // A bare language code maps to its supported name, and setting the same language again still
    // succeeds.
    ASSERT_TRUE(manager->setLanguage("en"));
    EXPECT_EQ(manager->getCurrentLanguage(), "en_US");
    EXPECT_TRUE(manager->setLanguage("en_us"));
    seen.progress.clear();
    ASSERT_TRUE(startManager(*manager, {{"CoreA"}}));
    EXPECT_EQ(seen.progress.value(2), "2/7 Loading module: CoreA");
    manager->shutdown(ZornaBootstrap::key());

    // Chinese is selected just before the manager is destroyed, so the check below would see a
    // translation if the translator outlived the manager.
    ASSERT_TRUE(manager->setLanguage("zh"));
    manager.reset();
    EXPECT_EQ(QCoreApplication::translate("ZornaModuleManager", "Assembly completed."), "Assembly completed.")
        << "the manager takes its translator with it";
}
