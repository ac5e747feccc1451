// Loads the built window frame and settings modules and drives the settings panel over the real event bus
// and the title-bar button, as the host and the other modules do.
#include "TestSupport.h"

#include <TarsilonLayoutIds.h>
#include <TarsilonSettingPage.h>
#include <TarsilonUiContribution.h>
#include <UxWidgets/UxFramelessWidget.h>
#include <UxWidgets/UxPushButton.h>
#include <ZornaEvent/ZornaEventManager.h>
#include <ZornaLayoutOrchestrator.h>
#include <ZornaLayoutWindowController.h>
#include <ZornaModule/IZornaModule.h>

#include <QApplication>
#include <QJsonObject>
#include <QMessageBox>
#include <QPluginLoader>
#include <QTest>
#include <gtest/gtest.h>

using namespace TarsilonUiContribution;
using tarsilon::test::spin;
using tarsilon::test::waitUntil;

namespace {

// A contributed page whose edits stay pending until the test clears them.
class PendingController : public SettingPageControllerBase
{
public:
    // loadFromSettings and applyToSettings both clear the flag, so any reload or apply counts as
    // settling the edits.
    bool pending = false;
    void loadFromSettings() override { pending = false; }
    void applyToSettings() override { pending = false; }
    void restoreDefaults() override {}
    void setSettingSignalsBlocked(bool) override {}
    bool hasPendingChanges() const override { return pending; }
};

struct VisibilityRecorder : QObject
{
    QList<bool> announced;
    // Registered with this as context on the GUI thread; records the first element of each payload
    // list as a bool.
    VisibilityRecorder()
    {
        ZornaEventManager::registerEvent(
            ZornaEventType::SettingPanelVisibilityChanged,
            [this](const QVariant& p) { announced << p.toList().value(0).toBool(); }, this, EventThreadType::GuiThread);
    }
};

// Notes, at the panel's Hide event, whether the settings button was still in the main window.
struct HideWatcher : QObject
{
    QPointer<QWidget> button;
    QPointer<QWidget> window;
    QList<bool> buttonInWindowAtHide;
    // Returns false so the Hide event still reaches the panel.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Hide)
            buttonInWindowAtHide << (button && window && window->isAncestorOf(button));
        return false;
    }
};

// R must be given explicitly; the argument types are deduced.
template <typename R, typename... Args>
R sendSync(ZornaEventType type, const Args&... args)
{
    return ZornaEventManager::sendSyncEventValue<R>(type, args...);
}

IZornaModule* load(const char* name)
{
    // The path is lib<name>.so under Modules/Core in the build's bin directory. A failed load
    // leaves module null, and the check prints the loader's error.
    auto* loader = new QPluginLoader(QStringLiteral(TARSILON_BIN_DIR "/Modules/Core/lib%1.so").arg(QLatin1String(name)));
    auto* module = qobject_cast<IZornaModule*>(loader->instance());
    EXPECT_NE(module, nullptr) << loader->errorString().toStdString();
    return module;
}

} // namespace

class PrefsSheetModule : public ::testing::Test
{
public:
    static void SetUpTestSuite()
    {
        // A skip inside SetUpTestSuite returns before any module loads, so sheet stays null and
        // SetUp then skips each test.
        if (!qEnvironmentVariableIsSet("TARSILON_OWN_DISPLAY"))
            GTEST_SKIP() << "runs only on an X server of its own (tests/support/run-on-display.sh)";
        registerMetaTypes();
        registerSettingPageMetaTypes();
        chrome = load("MainChrome");
        sheet = load("PrefsSheet");
        // An ASSERT in a static void function only returns from it, leaving the suite half set up;
        // SetUp's null check on sheet covers that case.
        ASSERT_TRUE(chrome && sheet);
        recorder = new VisibilityRecorder;
        // Startup context for the window-frame module: a normal (not maximised) window placed in a
        // 1920×1040 area at cascade index 0.
        const QMap<QString, QVariant> context{{"Tarsilon.StartupUseNormalWindow", true},
                                              {"Tarsilon.StartupAvailableGeometry", QRect(0, 0, 1920, 1040)},
                                              {"Tarsilon.StartupCascadeIndex", 0}};
        // The two modules move through each phase together, the window frame first, so the title
        // bar exists before the settings module contributes to it.
        ASSERT_TRUE(chrome->preInitialize(context));
        ASSERT_TRUE(sheet->preInitialize({}));
        ASSERT_TRUE(chrome->initialize());
        ASSERT_TRUE(sheet->initialize());
        ASSERT_TRUE(chrome->postInitialize());
        ASSERT_TRUE(sheet->postInitialize());
        ASSERT_TRUE(sendSync<bool>(ZornaEventType::ShowStartupWindow));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window()));
        // Builds the panel up front, so panel() can find it before the first test opens it.
        sendSync<QVariant>(ZornaEventType::PrewarmSettingPanel);
    }
    void SetUp() override
    {
        if (!sheet)
            GTEST_SKIP();
    }
    static void TearDownTestSuite() { qunsetenv("TARSILON_TEST_DIALOG_ANSWER"); }

    static QWidget* window() { return sendSync<QWidget*>(ZornaEventType::GetMainWindowWidget); }
    static UxPushButton* button() { return window()->findChild<UxPushButton*>(QStringLiteral("SettingPanelSettingsEntry")); }
    // Matched by class name through inherits(); qobject_cast then yields null if it is not a
    // UxFramelessWidget.
    static UxFramelessWidget* panel()
    {
        for (QWidget* w : window()->findChildren<QWidget*>()) {
            if (w->inherits("SettingPanel"))
                return qobject_cast<UxFramelessWidget*>(w);
        }
        return nullptr;
    }
    // Lets queued events (the announcements) arrive.
    static void settle() { spin(50); }

    static IZornaModule* chrome;
    static IZornaModule* sheet;
    static VisibilityRecorder* recorder;
};

IZornaModule* PrefsSheetModule::chrome = nullptr;
IZornaModule* PrefsSheetModule::sheet = nullptr;
VisibilityRecorder* PrefsSheetModule::recorder = nullptr;

TEST_F(PrefsSheetModule, ButtonInTheTitleBarFollowsThePanel)
{
    EXPECT_EQ(sheet->getMetadata().moduleName, QStringLiteral("PrefsSheet"));
    EXPECT_EQ(sheet->getMetadata().moduleType, 0);
    UxPushButton* entry = button();
    ASSERT_NE(entry, nullptr) << "the settings button sits in the main window's title bar";
    ASSERT_NE(panel(), nullptr);
    EXPECT_EQ(entry->toolTip(), QStringLiteral("Settings"));
    EXPECT_EQ(entry->accessibleName(), QStringLiteral("Settings"));
    EXPECT_TRUE(entry->isCheckable());

    // The resource centre is the current page at start: the button hides, the panel is not touched.
    ZornaEventManager::sendEvent(ZornaEventType::ResourceCenterActiveChanged, true);
    ASSERT_TRUE(waitUntil([&] { return entry->isHidden(); }));
    ZornaEventManager::sendEvent(ZornaEventType::ResourceCenterActiveChanged, false);
    ASSERT_TRUE(waitUntil([&] { return !entry->isHidden(); }));

    recorder->announced.clear();
    entry->click();
    ASSERT_TRUE(waitUntil([] { return panel()->isVisible(); }));
    settle();
    EXPECT_TRUE(entry->isChecked());
    // Opening announces exactly one true.
    EXPECT_EQ(recorder->announced, QList<bool>{true});
    // The panel opens at a fixed 920×824 inside the 1920×1040 startup area.
    EXPECT_EQ(panel()->size(), QSize(920, 824));

    // Hiding the button leaves an open panel open.
    ZornaEventManager::sendEvent(ZornaEventType::ResourceCenterActiveChanged, true);
    ASSERT_TRUE(waitUntil([&] { return entry->isHidden(); }));
    EXPECT_TRUE(panel()->isVisible());
    ZornaEventManager::sendEvent(ZornaEventType::ResourceCenterActiveChanged, false);
    ASSERT_TRUE(waitUntil([&] { return !entry->isHidden(); }));

    // A second show request raises it and announces nothing.
    EXPECT_TRUE(sendSync<bool>(ZornaEventType::SetSettingPanelVisible, true));
    settle();
    EXPECT_EQ(recorder->announced, QList<bool>{true});

    entry->click();
    ASSERT_TRUE(waitUntil([] { return !panel()->isVisible(); }));
    settle();
    EXPECT_FALSE(entry->isChecked());
    // Closing announces false, after the earlier true.
    EXPECT_EQ(recorder->announced, (QList<bool>{true, false}));

    // Hiding a hidden panel answers false and announces nothing.
    EXPECT_FALSE(sendSync<bool>(ZornaEventType::SetSettingPanelVisible, false));
    settle();
    EXPECT_EQ(recorder->announced, (QList<bool>{true, false}));
}

TEST_F(PrefsSheetModule, APanelKeepingUnsavedChangesRechecksTheButton)
{
    QWidget page;
    PendingController controller;
    // A page whose controller reports pending edits, registered over the same event any module
    // uses.
    TarsilonUiContribution::SettingPageRegistration registration;
    registration.stableId = QStringLiteral("Test.Pending");
    registration.translationContext = QStringLiteral("SettingPanel");
    registration.title = QStringLiteral("Pending");
    registration.order = 300;
    registration.page = &page;
    registration.controller = &controller;
    EXPECT_EQ(sendSync<OperationResult>(ZornaEventType::RegisterSettingPage, registration).status, Registered);

    // Opening a page by id shows the panel on it; an unknown id leaves a hidden panel hidden.
    ZornaEventManager::sendEvent(ZornaEventType::OpenSettingsPage, QStringLiteral("No.Such.Page"));
    settle();
    EXPECT_FALSE(panel()->isVisible());
    ZornaEventManager::sendEvent(ZornaEventType::OpenSettingsPage, QStringLiteral("Test.Pending"));
    ASSERT_TRUE(waitUntil([] { return panel()->isVisible(); }));
    settle();
    recorder->announced.clear();

    controller.pending = true;
    // The environment variable answers the unsaved-changes dialog for the test: Cancel refuses the
    // close.
    qputenv("TARSILON_TEST_DIALOG_ANSWER", "Cancel");
    button()->click();
    settle();
    EXPECT_TRUE(panel()->isVisible());
    EXPECT_TRUE(button()->isChecked()) << "the click unchecked it; the refused close checks it again";
    // Read from this and the other visibility requests, the answer is the panel's visibility
    // afterwards, not whether the call did anything.
    EXPECT_TRUE(sendSync<bool>(ZornaEventType::SetSettingPanelVisible, false)) << "the panel stayed visible";
    EXPECT_TRUE(recorder->announced.isEmpty());

    // The answer here is the numeric value of QMessageBox::Discard, which lets the panel hide and
    // reloads the page.
    qputenv("TARSILON_TEST_DIALOG_ANSWER", QByteArray::number(int(QMessageBox::Discard)));
    EXPECT_FALSE(sendSync<bool>(ZornaEventType::SetSettingPanelVisible, false));
    settle();
    EXPECT_FALSE(controller.pending) << "discarding reloads the page";
    EXPECT_EQ(recorder->announced, QList<bool>{false});
    qunsetenv("TARSILON_TEST_DIALOG_ANSWER");
    EXPECT_EQ(sendSync<OperationResult>(ZornaEventType::UnregisterSettingPage, QStringLiteral("Test.Pending")).status,
              Unregistered);
    // Unregistering takes the page out of the panel, so the stack-allocated page is destroyed only
    // once, by its own scope.
    EXPECT_EQ(page.parent(), nullptr);
}

// Stops the module for the rest of the process, so any test after this one sees no button and no
// panel.
TEST_F(PrefsSheetModule, ShutdownUnregistersTheButtonFirstAndRoutesThenAnswerNothingDone)
{
    // The panel is opened first so that preStop has to hide it.
    ASSERT_TRUE(sendSync<bool>(ZornaEventType::SetSettingPanelVisible, true));
    ASSERT_TRUE(waitUntil([] { return panel()->isVisible(); }));
    settle();
    recorder->announced.clear();
    HideWatcher watcher;
    watcher.button = button();
    watcher.window = window();
    panel()->installEventFilter(&watcher);
    QPointer<UxPushButton> entry = button();

    ASSERT_TRUE(sheet->preStop());
    settle();
    // At the panel's Hide event the button was no longer inside the main window, so the title-bar
    // item was removed first.
    EXPECT_EQ(watcher.buttonInWindowAtHide, QList<bool>{false}) << "the title-bar item goes before the panel hides";
    EXPECT_EQ(recorder->announced, QList<bool>{false});
    ASSERT_TRUE(entry);
    EXPECT_FALSE(entry->isChecked());

    ASSERT_TRUE(sheet->stop());
    // The button's QPointer is null, so stop destroyed the button.
    EXPECT_FALSE(entry);
    EXPECT_EQ(panel(), nullptr);
    TarsilonUiContribution::SettingPageRegistration registration;
    registration.stableId = QStringLiteral("After.Stop");
    // After stop, each route answers NotHandled and echoes the id it was given.
    EXPECT_EQ(sendSync<OperationResult>(ZornaEventType::RegisterSettingPage, registration),
              OperationResult(QStringLiteral("After.Stop"), NotHandled));
    EXPECT_EQ(sendSync<OperationResult>(ZornaEventType::UpdateSettingPage, SettingPageUpdate{QStringLiteral("U"), 1}),
              OperationResult(QStringLiteral("U"), NotHandled));
    EXPECT_EQ(sendSync<OperationResult>(ZornaEventType::UnregisterSettingPage, QStringLiteral("X")),
              OperationResult(QStringLiteral("X"), NotHandled));
    // A show request now answers false, and the only announcement remains the false from preStop.
    EXPECT_FALSE(sendSync<bool>(ZornaEventType::SetSettingPanelVisible, true));
    settle();
    EXPECT_EQ(recorder->announced, QList<bool>{false});
}
