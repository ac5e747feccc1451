#include "ZornaBootstrap.h"

#include "AppearanceSettingsManager.h"
#include "ApplicationLogger.h"
#include "CrashHandler.h"
#include "DirAtlas.h"
#include "TarsilonExecDialog.h"
#include "TarsilonHostResources.h"
#include "TarsilonInstanceService.h"
#include "TarsilonLanguageManager.h"
#include "TarsilonLaunchOptions.h"
#include "TarsilonResourceOpen.h"
#include "TarsilonStartupDialogController.h"
#include "TarsilonStartupIssue.h"
#include "ZornaSplash.h"
#include "os/DisplayCheck.h"
#include "os/DisplayWatch.h"
#include "os/FileNames.h"
#include "os/KnownFolders.h"
#include "os/QtRuntimeFolder.h"
#include "os/StopSignals.h"

#include <UxWidgets/UxApplication.h>
#include <UxWidgets/UxMessageDialog.h>
#include <UxWidgets/UxToolTipManager.h>
#include <ZornaEvent/ZornaEventManager.h>
#include <ZornaModule/ZornaModuleManager.h>

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QIcon>
#include <QPointer>
#include <QPropertyAnimation>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// As its pid namespace's first process (a container's entry point) the viewer's end would end every other
// process there: a viewer started as a new instance, the updater it started and what that runs. Once its own
// stop is done it becomes a small reaper instead: it then runs from no file of the installation (so the updater
// sees the viewer ended), reaps the orphans handed to it until nothing else runs in the namespace, hands on the
// signal that ended the viewer and any it gets meanwhile, and ends with the viewer's status.
void stayWhileTheNamespaceRuns(int status)
{
    if (::getpid() != 1)
        return;
    static const char script[] = "trap 'kill -HUP -1 2>/dev/null' HUP\n"
                                 "trap 'kill -INT -1 2>/dev/null' INT\n"
                                 "trap 'kill -TERM -1 2>/dev/null' TERM\n"
                                 "[ \"$1\" = 0 ] || kill -\"$1\" -1 2>/dev/null\n"
                                 // Each round waits for its own sleep, reaping every child that ends meanwhile.
                                 "while :; do until wait; do :; done; kill -0 -1 2>/dev/null || break; sleep 0.2 & done\n"
                                 "exit \"$0\"\n";
    const std::string code = std::to_string(status & 0xff);
    const std::string handOn = std::to_string(tarsilon::os::StopSignals::received());
    std::fflush(nullptr);
    ::execl("/bin/sh", "sh", "-c", script, code.c_str(), handOn.c_str(), static_cast<char*>(nullptr));
}

const char* const kDesktopFileName = "tarsilon";

// The start-up context keys every module may read.
const QString kUseNormalWindowKey = QStringLiteral("Tarsilon.StartupUseNormalWindow");
const QString kLaunchPointKey = QStringLiteral("Tarsilon.StartupLaunchPoint");
const QString kAvailableGeometryKey = QStringLiteral("Tarsilon.StartupAvailableGeometry");
const QString kCascadeIndexKey = QStringLiteral("Tarsilon.StartupCascadeIndex");

void presentIssueDialog(const TarsilonStartupIssue& issue, QWidget* parent)
{
    QPointer<UxMessageDialog> dialog = new UxMessageDialog(issue.title, issue.text, issue.detailText, QMessageBox::Ok,
                                                           QMessageBox::NoButton, parent, UxMessageSizeStandard);
    tarsilonExecDialog(*dialog);
    delete dialog.data();
}

QWidget* mainWindowWidget()
{
    const QVariant reply = ZornaEventManager::sendSyncEvent(ZornaEventType::GetMainWindowWidget);
    return reply.isValid() ? reply.value<QWidget*>() : nullptr;
}

// Whether a window is open whose close would end the application (Qt's rule for the last window).
bool quitWindowOpen()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::any_of(windows.cbegin(), windows.cend(), [](const QWidget* window) {
        return window->isVisible() && !window->parentWidget() && window->testAttribute(Qt::WA_QuitOnClose);
    });
}

// Test switches (inert unless set), each naming a step of the start-up: "start" (before the display check),
// "platform" (the display checked, before the application object connects to it), "application" (the start record written, before the signal pipe is read), "splash-confirm" (as the
// display is asked before the splash is made), "splash-show" (the display asked, as the splash is shown),
// "splash" and "language" (before their event processing), "modules" (as the modules start), "window" (once
// the main window is shown).
// TARSILON_TEST_SIGNAL_AT: the process sends itself SIGINT there (StopSignals::reachedTestStage).
// TARSILON_TEST_PAUSE_AT, "<step>@<descriptor>": the process stops itself there (SIGSTOP) until a test
// continues it (SIGCONT), having done to its surroundings what the step is to meet, such as ending its X
// server. Only with a socket the test hands over as that inherited descriptor: the step's name is written to
// it before the stop, and a variable met without one does nothing. Read, and removed, at the first step.
void startupStageReached(const char* stage)
{
    static const auto pause = [] {
        std::pair<std::string, int> armed{std::string(), -1};
        const char* value = std::getenv("TARSILON_TEST_PAUSE_AT");
        if (!value)
            return armed;
        const std::string text(value);
        ::unsetenv("TARSILON_TEST_PAUSE_AT");
        const size_t at = text.rfind('@');
        if (at == std::string::npos || at == 0 || at + 1 == text.size())
            return armed;
        char* end = nullptr;
        const long fd = std::strtol(text.c_str() + at + 1, &end, 10);
        struct stat info = {};
        if (*end != '\0' || fd < 3 || fd > INT_MAX || ::fstat(int(fd), &info) != 0 || !S_ISSOCK(info.st_mode))
            return armed;
        ::fcntl(int(fd), F_SETFD, FD_CLOEXEC);
        armed = {text.substr(0, at), int(fd)};
        return armed;
    }();
    tarsilon::os::StopSignals::reachedTestStage(stage);
    if (pause.second >= 0 && pause.first == stage) {
        const size_t length = std::strlen(stage);
        if (::send(pause.second, stage, length, MSG_NOSIGNAL) == ssize_t(length))
            std::raise(SIGSTOP);
    }
}

} // namespace

void applyProcessAppUserModelId()
{
    // The desktop file name groups the running viewer with its menu entry and shortcuts.
    QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopFileName));
}

int ZornaBootstrap::run(int argc, char* argv[])
{
    // First: a signal from here on waits for the start-up to read it, whatever it arrives during.
    auto signalBridge = std::make_unique<tarsilon::os::StopSignals>(QStringLiteral("[Bootstrap]"));
    startupStageReached("start");
    // Before Qt takes the program's path and the command line: file names keep the bytes they came with.
    tarsilon::os::FileNames::installCodec();
    // Before Qt reads it: without HOME, Qt would put every per-user folder under "/".
    tarsilon::os::KnownFolders::ensureHomeVariable();
    // Qt aborts when no platform can open a display: one clear line instead.
    tarsilon::os::DisplayCheck::Result displayCheck = tarsilon::os::DisplayCheck::check(argc, argv);
    const auto noDisplay = [] {
        std::fprintf(stderr, "no display: set DISPLAY, or use scripts/run.sh\n");
        return 1;
    };
    if (!displayCheck.available)
        return noDisplay();

    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);

    // Without XDG_RUNTIME_DIR, Qt would leave "runtime-<user>" in the temporary folder (the setup's cache
    // fallback, when the wizard started the viewer), or at "/" where TMPDIR names no folder Qt can resolve: a
    // private folder in the account's temporary base, or in the setup's last fallback, serves the run; the
    // stop removes it. Where none can be made, the viewer says so and ends before Qt makes its own.
    tarsilon::os::QtRuntimeFolder runtime;
    if (const QString missing = runtime.missingText(); !missing.isEmpty()) {
        std::fprintf(stderr, "[Bootstrap] %s\n", qPrintable(missing));
        return 1;
    }
    startupStageReached("platform");
    std::unique_ptr<QApplication> app;
    {
        // A display gone since the check fails Qt's connection: the same line and exit code, not Qt's abort.
        const tarsilon::os::PlatformStartGuard platformGuard(argc, argv, [&](const tarsilon::os::DisplayCheck::Result&) {
            runtime.release();
            return noDisplay();
        });
        app = std::make_unique<QApplication>(argc, argv);
    }
    // The application has its own connection now: the check's may go without the server resetting.
    displayCheck.heldConnection.reset();
    // Outlives the application object: Qt's platform may meet the broken connection until it is gone.
    const auto displayWatch = std::make_unique<tarsilon::os::DisplayWatch>(QStringLiteral("[Bootstrap]"));
    // No dialog's window on a display that is gone.
    UxDialog::setDisplayCheck(&tarsilon::os::DisplayWatch::confirmDisplay);
    QGuiApplication::setQuitOnLastWindowClosed(false);
    installCrashHandler();
    QCoreApplication::setApplicationVersion(DirAtlas::getProductVersion());
    installApplicationLogger();
    std::unique_ptr<TarsilonInstanceService> instanceService;
    // A lost display, from the start record on: only what touches neither the display nor the modules
    // (whose windows and GL surfaces cannot be torn down without it) is ended. A fault in the display's
    // libraries once the connection is known broken is that loss too, not a crash.
    displayWatch->setImmediateStop([&] {
        AppearanceSettingsManager::releaseOwnPendingFolder();
        if (instanceService)
            instanceService->stop();
        qInfo().noquote() << "[Bootstrap] The display is gone: the modules are left as they are.";
        shutdownApplicationLogger();
        runtime.release();
        return 0;
    });
    setCrashExplanation(&tarsilon::os::DisplayWatch::endIfFaultFollowsLoss);
    logPreviousSessionCrash();
    startupStageReached("application");
    signalBridge->listen();
    // The main window closes as on a confirmed close; the event loop then ends even when no module answered
    // the request.
    QObject::connect(signalBridge.get(), &tarsilon::os::StopSignals::sigShutdownRequested, app.get(),
                     [](const QString& reason) {
                         ZornaEventManager::sendEvent(ZornaEventType::ApplicationShutdownRequest, reason);
                         QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
                     });
    // A lost display ends the viewer as a signal does.
    QObject::connect(displayWatch.get(), &tarsilon::os::DisplayWatch::sigDisplayLost, signalBridge.get(),
                     [bridge = signalBridge.get()] { bridge->requestShutdown(QStringLiteral("display")); });
    applyProcessAppUserModelId();
    initTarsilonHostResources();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/TarsilonHost/Resources/Icon/tarsilon_app.ico")));
    TarsilonResourceOpen::registerMetaType();
    qRegisterMetaType<TarsilonStartupIssue>("TarsilonStartupIssue");

    auto launchOptions = std::make_unique<TarsilonLaunchOptions>(parseLaunchOptions(QCoreApplication::arguments()));
    const TarsilonLaunchPlacement placement = computeLaunchPlacement(*launchOptions);

    auto uxOptions = std::make_unique<UxApplicationOptions>();
    uxOptions->settingsFileName =
        QDir(DirAtlas::getUserDataRootPath()).filePath(UxThemeStorageOptions::getDefaultUserSettingsFileName());
    UxApplication::init(*uxOptions);
    UxToolTipManager::install(0);

    auto splash = std::make_unique<ZornaSplash>();
    auto dialogs = std::make_unique<TarsilonStartupDialogController>(splash.get(), &presentIssueDialog, &mainWindowWidget);
    std::unique_ptr<QMap<QString, QVariant>> context;
    ZornaModuleManager* modules = nullptr;

    // The stop sequence; skips what was not started. Nothing started may outlive the application object.
    auto finish = [&](int result) {
        if (modules)
            modules->shutdown(HostPrivilegeKey());
        AppearanceSettingsManager::releaseOwnPendingFolder();
        if (instanceService)
            instanceService->stop();
        instanceService.reset();
        context.reset();
        dialogs.reset();
        splash.reset();
        uxOptions.reset();
        launchOptions.reset();
        signalBridge.reset();
        const bool displayLost = tarsilon::os::DisplayWatch::displayLost();
        if (displayLost)
            qInfo().noquote() << "[Bootstrap] The display is gone: the platform's own teardown is skipped.";
        shutdownApplicationLogger();
        if (displayLost) {
            // Qt's teardown (GL surfaces, the display connection) needs the display that is gone, and the
            // GL library does not survive it; everything of the viewer's own has stopped by now.
            runtime.release();
            stayWhileTheNamespaceRuns(result);
            std::fflush(nullptr);
            ::_exit(result);
        }
        app.reset();
        runtime.release();
        stayWhileTheNamespaceRuns(result);
        return result;
    };
    // Start-up failure: every queued issue is shown without parent, the failure first.
    auto fail = [&](const char* logText, const QString& text) {
        qCritical().noquote() << logText;
        TarsilonStartupIssue issue;
        issue.title = QCoreApplication::translate("TarsilonHost", "Startup Failed");
        issue.text = text;
        if (splash && splash->isVisible())
            splash->hide();
        dialogs->presentFailure(issue);
        return finish(-1);
    };
    // A signal during start-up: the viewer ends as after a normal run, without opening anything.
    auto endBySignal = [&] {
        qInfo().noquote() << "[Bootstrap] A signal ended the start-up.";
        return finish(0);
    };

    auto* rawDialogs = dialogs.get();
    const int issueRoute = ZornaEventManager::registerSyncEvent(
        ZornaEventType::PresentStartupIssue,
        [rawDialogs](const QVariant& payload) -> QVariant {
            QVariant element = payload;
            if (payload.userType() == QMetaType::QVariantList) {
                const QVariantList list = payload.toList();
                if (list.isEmpty())
                    return QVariant(false);
                element = list.first();
            }
            const TarsilonStartupIssue issue =
                element.canConvert<TarsilonStartupIssue>() ? element.value<TarsilonStartupIssue>() : TarsilonStartupIssue();
            return QVariant(rawDialogs->presentIssue(issue));
        },
        rawDialogs);
    if (issueRoute < 0)
        return fail("[Bootstrap] Startup issue route registration failed.",
                    QCoreApplication::translate("TarsilonHost", "Startup error reporting could not be initialized."));

    QPoint splashPos;
    if (centredPosition(placement.availableGeometry, splash->size(), &splashPos))
        splash->move(splashPos);
    // No event has been read since the application connected: a server gone meanwhile is noticed here,
    // not inside the GL library while the window is made.
    startupStageReached("splash-confirm");
    if (!tarsilon::os::DisplayWatch::confirmDisplay())
        return endBySignal();
    startupStageReached("splash-show");
    splash->show();
    startupStageReached("splash");
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);

    TarsilonLanguageManager::instance()->initialize();
    startupStageReached("language");
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (signalBridge->shutdownRequested())
        return endBySignal();

    modules = &ZornaModuleManager::getInstance();
    modules->setProfileEnabled(true);
    QObject::connect(modules, &ZornaModuleManager::sigProgressUpdated, splash.get(), &ZornaSplash::updateProgress);

    context = std::make_unique<QMap<QString, QVariant>>();
    context->insert(QStringLiteral("BaseDelayMs"), 100);
    context->insert(kUseNormalWindowKey, launchOptions->newInstance);
    context->insert(kLaunchPointKey, placement.launchPoint);
    context->insert(kAvailableGeometryKey, placement.availableGeometry);
    context->insert(kCascadeIndexKey, placement.cascadeIndex);

    const QDir appDir(QCoreApplication::applicationDirPath());
    startupStageReached("modules");
    if (!modules->startup(HostPrivilegeKey(), appDir.filePath(QStringLiteral("ZornaConfig/Modules.xml")),
                          appDir.filePath(QStringLiteral("Modules/Core")),
                          appDir.filePath(QStringLiteral("Modules/Plugins")), *context)) {
        return fail("[Bootstrap] System startup failed! A Core module was broken.",
                    QCoreApplication::translate("TarsilonHost",
                                                "Tarsilon could not start because a required module failed to initialize."));
    }
    if (signalBridge->shutdownRequested())
        return endBySignal();

    instanceService = std::make_unique<TarsilonInstanceService>(DirAtlas::getProductDataFolderName());
    instanceService->start(QCoreApplication::applicationDirPath(), QCoreApplication::applicationFilePath());

    ZornaEventManager::sendSyncEvent(ZornaEventType::PrewarmSettingPanel);
    if (!tarsilon::os::DisplayWatch::confirmDisplay())
        return endBySignal();
    if (!ZornaEventManager::sendSyncEventValue<bool>(ZornaEventType::ShowStartupWindow))
        return fail("[Bootstrap] Startup window reveal failed.",
                    QCoreApplication::translate("TarsilonHost", "Tarsilon could not show the main window."));
    startupStageReached("window");

    QGuiApplication::setQuitOnLastWindowClosed(true);
    // The window may close inside a module's own call (its handler, a nested wait): the loop ends here
    // and the modules stop after it, once that call has returned. Qt emits this only while exec() runs.
    QObject::connect(app.get(), &QGuiApplication::lastWindowClosed, app.get(), [] { QCoreApplication::exit(0); });
    dialogs->setPresentationEnabled(true);
    dialogs->schedulePresentation();
    splash->fadeAnimation()->setDuration(1000);
    QPointer<ZornaSplash> fadingSplash(splash.get());
    QTimer::singleShot(100, splash.get(), [fadingSplash] {
        if (fadingSplash)
            fadingSplash->fadeOut();
    });

    // Qt reports the last window's close only while exec() runs: a main window already closed during the
    // start ends the viewer here rather than leaving it running without a window.
    if (!quitWindowOpen()) {
        qInfo().noquote() << "[Bootstrap] The main window closed during the start.";
        return finish(0);
    }
    if (!signalBridge->beginEventLoop())
        return endBySignal();
    if (!launchOptions->paths.isEmpty())
        ZornaEventManager::sendEvent(ZornaEventType::OpenResource, commandLineOpenTarget(*launchOptions));
    return finish(QApplication::exec());
}
