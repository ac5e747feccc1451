// The page registry of the settings panel: validation statuses, ordering, removal and hand-back.
#include "PrefsSheetTestSupport.h"
#include "TestSupport.h"

#include <QThread>
#include <gtest/gtest.h>

#include <functional>

using namespace TarsilonUiContribution;
using namespace prefssheet::test;

namespace {

// Internal ids of the four built-in pages as getRegisteredPageIds reports them; contributed pages
// appear under "SettingPage.New." plus their stable id.
const QString kGeneral = QStringLiteral("SettingPage.BuiltIn.SettingPanel.General");
const QString kMonitor = QStringLiteral("SettingPage.BuiltIn.SettingPanel.Performance");
const QString kOperation = QStringLiteral("SettingPage.BuiltIn.SettingPanel.Operation");
const QString kPersonalization = QStringLiteral("SettingPage.BuiltIn.SettingPanel.Personalization");

// Each test gets a fresh main window and panel, so registrations never leak between tests.
class SettingRegistry : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registerMetaTypes();
        registerSettingPageMetaTypes();
        mainWindow = std::make_unique<UxFramelessWidget>();
        panel = new SettingPanel(mainWindow.get());
        // Prepares the panel as for showing. The test of a page registered after the load relies
        // on this call having taken place.
        panel->prewarmForShow();
    }
    void TearDown() override
    {
        // If a test already deleted the panel, the QPointer is null and this delete does nothing.
        delete panel.data();
        // The panel is deleted first while its parent window still exists; resetting the window
        // afterwards finds no panel child left.
        mainWindow.reset();
    }

    std::unique_ptr<UxFramelessWidget> mainWindow;
    QPointer<SettingPanel> panel;
    // Shared log that the scripted controllers append to, for example "late.load", so tests can
    // check which calls reached them.
    QStringList journal;
};

} // namespace

// Checks that every validation failure yields its own status and echoes the requested id, and that
// update and removal validate as registration does.
TEST_F(SettingRegistry, AnswersTheStatusOfEveryRefusal)
{
    ContributedPage taken(QStringLiteral("taken"), &journal);
    // "Plugin.Taken" is registered first so later cases can collide with its id, widget and
    // controller.
    ASSERT_EQ(panel->registerPageContribution(
                  registration(QStringLiteral("Plugin.Taken"), 300, taken.widget.get(), taken.controller.get())),
              OperationResult(QStringLiteral("Plugin.Taken"), Registered));

    struct Case
    {
        const char* label;
        QString id;
        int order;
        QString title;
        QString context;
        bool takenWidget;
        bool takenController;
        bool noWidget;
        // Expected status for the case.
        int status;
    };
    const QString blank;
    const Case cases[] = {
        {"built-in id", "SettingPanel.General", 300, "T", "SettingPanel", false, false, false, DuplicateStableId},
        {"reserved id without a page", "SettingPanel.RenderControl", 300, "T", "SettingPanel", false, false, false, DuplicateStableId},
        {"id already used", "Plugin.Taken", 300, "T", "SettingPanel", false, false, false, DuplicateStableId},
        {"trailing blank", "Plugin.Blank ", 300, "T", "SettingPanel", false, false, false, InvalidStableId},
        {"empty id", "", 300, "T", "SettingPanel", false, false, false, InvalidStableId},
        {"order -1", "Plugin.Low", -1, "T", "SettingPanel", false, false, false, InvalidOrder},
        {"order 10000", "Plugin.High", 10000, "T", "SettingPanel", false, false, false, InvalidOrder},
        {"blank title", "Plugin.NoTitle", 300, "  ", "SettingPanel", false, false, false, InvalidArgument},
        {"empty context", "Plugin.NoContext", 300, "T", "", false, false, false, InvalidArgument},
        {"no widget", "Plugin.NoWidget", 300, "T", "SettingPanel", false, false, true, InvalidArgument},
        {"same widget", "Plugin.SameWidget", 300, "T", "SettingPanel", true, false, false, DuplicateWidget},
        {"same controller", "Plugin.SameController", 300, "T", "SettingPanel", false, true, false, DuplicateController},
    };
    // Each case builds its own fresh page, so a wrongly accepted case cannot disturb the ones
    // after it.
    for (const Case& c : cases) {
        ContributedPage fresh(QStringLiteral("fresh"), &journal);
        // noWidget wins over takenWidget; otherwise the widget is the shared one or the fresh one.
        QWidget* widget = c.noWidget ? nullptr : c.takenWidget ? taken.widget.get() : fresh.widget.get();
        // The controller is never null here; the only controller case is reusing the one already
        // registered.
        SettingPageControllerBase* controller = c.takenController ? taken.controller.get() : fresh.controller.get();
        const OperationResult result =
            panel->registerPageContribution(registration(c.id, c.order, widget, controller, c.title, c.context));
        EXPECT_EQ(result.status, c.status) << c.label;
        // Even a refused call reports back the id it was given, for example "Plugin.Blank " with
        // its trailing blank.
        EXPECT_EQ(result.stableId, c.id) << c.label;
        // A refusal must not reparent the page widget, so the caller keeps it as it was.
        EXPECT_EQ(fresh.widget->parent(), nullptr) << c.label << ": a refusal leaves the widget alone";
    }
    ContributedPage edge(QStringLiteral("edge"), &journal);
    // 9999 registers while 10000 is refused, so the accepted order range tops out at 9999; -1 was
    // refused, so it starts at 0.
    EXPECT_EQ(panel->registerPageContribution(
                  registration(QStringLiteral("Plugin.Edge"), 9999, edge.widget.get(), edge.controller.get())).status,
              Registered);

    // A widget inside the panel cannot be a page.
    ScriptedController inner(QStringLiteral("inner"), &journal);
    // Parented inside the panel's central widget, so it is refused with InvalidArgument even
    // though its id and controller are fresh.
    auto* child = new QWidget(panel->getCentralWidget());
    EXPECT_EQ(panel->registerPageContribution(registration(QStringLiteral("Plugin.Inner"), 300, child, &inner)).status,
              InvalidArgument);

    // Built-in pages are neither updated nor removed through the contribution routes.
    EXPECT_EQ(panel->updatePageContribution({QStringLiteral("SettingPanel.General"), 50}).status, NotFound);
    EXPECT_EQ(panel->unregisterPageContribution(QStringLiteral("SettingPanel.General")).status, NotFound);
    // Updates apply the same order range as registration; the failed update leaves the page
    // registered for the next line.
    EXPECT_EQ(panel->updatePageContribution({QStringLiteral("Plugin.Taken"), 10000}).status, InvalidOrder);
    EXPECT_EQ(panel->updatePageContribution({QStringLiteral("Plugin.Taken"), 700}).status, Updated);
    // The leading blank is refused as an invalid id before any lookup, so the status is
    // InvalidStableId, not NotFound.
    EXPECT_EQ(panel->unregisterPageContribution(QStringLiteral(" Plugin.Taken")).status, InvalidStableId);
    EXPECT_EQ(panel->unregisterPageContribution(QStringLiteral("Plugin.Taken")).status, Unregistered);
    // A second removal of the same id finds nothing.
    EXPECT_EQ(panel->unregisterPageContribution(QStringLiteral("Plugin.Taken")).status, NotFound);
}

// Every call made off the GUI thread must be refused and leave the registry unchanged.
TEST_F(SettingRegistry, RefusesCallsFromAWorkerThread)
{
    ContributedPage page(QStringLiteral("p"), &journal);
    OperationResult registered, updated, removed;
    bool shown = true;
    // QThread::create runs the lambda on the new thread, so all four panel calls happen there.
    QThread* worker = QThread::create([&] {
        registered = panel->registerPageContribution(
            registration(QStringLiteral("Plugin.Worker"), 300, page.widget.get(), page.controller.get()));
        updated = panel->updatePageContribution({QStringLiteral("Plugin.Worker"), 10});
        removed = panel->unregisterPageContribution(QStringLiteral("Plugin.Worker"));
        shown = panel->showPage(QStringLiteral("SettingPanel.General"));
    });
    worker->start();
    // The worker is deleted only after it has finished, since deleting a running QThread is not
    // allowed.
    ASSERT_TRUE(tarsilon::test::waitUntil([&] { return worker->isFinished(); }));
    delete worker;
    EXPECT_EQ(registered.status, WrongThread);
    EXPECT_EQ(updated.status, WrongThread);
    EXPECT_EQ(removed.status, WrongThread);
    EXPECT_FALSE(shown);
    // Only the four built-in pages remain, so nothing registered from the worker took effect.
    EXPECT_EQ(panel->getRegisteredPageIds(), (QStringList{kOperation, kMonitor, kPersonalization, kGeneral}));
}

TEST_F(SettingRegistry, OrdersByOrderThenIdInCodeUnits)
{
    // Equal orders: "Plugin.Zeta" < "Plugin.alpha" because 'Z' (0x5A) comes before 'a' (0x61).
    ContributedPage lower(QStringLiteral("lower"), &journal);
    ContributedPage upper(QStringLiteral("upper"), &journal);
    ContributedPage first(QStringLiteral("first"), &journal);
    panel->registerPageContribution(registration(QStringLiteral("Plugin.alpha"), 400, lower.widget.get(), lower.controller.get()));
    panel->registerPageContribution(registration(QStringLiteral("Plugin.Zeta"), 400, upper.widget.get(), upper.controller.get()));
    // Order 0 sorts Plugin.First ahead of every built-in page in the expected list.
    panel->registerPageContribution(registration(QStringLiteral("Plugin.First"), 0, first.widget.get(), first.controller.get()));
    // Joining both lists into std::string lets a mismatch print as readable text. The two
    // order-400 pages sit between Performance and Personalization, Zeta before alpha.
    EXPECT_EQ(panel->getRegisteredPageIds().join(' ').toStdString(),
              QStringList({"SettingPage.New.Plugin.First", kOperation, kMonitor, "SettingPage.New.Plugin.Zeta",
                           "SettingPage.New.Plugin.alpha", kPersonalization, kGeneral}).join(' ').toStdString());
    // An update moves the page and keeps the current one.
    ASSERT_TRUE(panel->showPage(QStringLiteral("Plugin.alpha")));
    // 9000 moves alpha past General, to the end of the list.
    EXPECT_EQ(panel->updatePageContribution({QStringLiteral("Plugin.alpha"), 9000}).status, Updated);
    EXPECT_EQ(panel->getRegisteredPageIds().last(), QStringLiteral("SettingPage.New.Plugin.alpha"));
    // The shown page is still alpha's controller after the move.
    EXPECT_EQ(panel->getCurrentPageController().data(), lower.controller.get());
}

TEST_F(SettingRegistry, RemovingTheCurrentLastPageSelectsThePreviousOne)
{
    ContributedPage last(QStringLiteral("last"), &journal);
    panel->registerPageContribution(registration(QStringLiteral("Plugin.Last"), 9999, last.widget.get(), last.controller.get()));
    ASSERT_TRUE(panel->showPage(QStringLiteral("Plugin.Last")));
    EXPECT_EQ(panel->unregisterPageContribution(QStringLiteral("Plugin.Last")).status, Unregistered);
    // Plugin.Last at 9999 was after General; with no page after it, the previous page, General,
    // becomes current.
    EXPECT_EQ(SettingPanelTestAccess::currentInternalId(*panel), kGeneral);
    // The page widget went back to no parent (its former one) and is alive.
    EXPECT_EQ(last.widget->parent(), nullptr);

    // Removing a page in the middle selects the one after it.
    ContributedPage middle(QStringLiteral("middle"), &journal);
    panel->registerPageContribution(registration(QStringLiteral("Plugin.Middle"), 300, middle.widget.get(), middle.controller.get()));
    ASSERT_TRUE(panel->showPage(QStringLiteral("Plugin.Middle")));
    panel->unregisterPageContribution(QStringLiteral("Plugin.Middle"));
    // Order 300 placed Middle just before Personalization, which is the next page and becomes
    // current.
    EXPECT_EQ(SettingPanelTestAccess::currentInternalId(*panel), kPersonalization);
}

TEST_F(SettingRegistry, AContributedWidgetDeletedFromOutsideRemovesItsPage)
{
    // controllerParent and formerParent are owned by the test, so the test can see whether the
    // panel takes over either one.
    QObject controllerParent;
    QWidget formerParent;
    auto* widget = new QWidget(&formerParent);
    auto* controller = new ScriptedController(QStringLiteral("c"), &journal);
    controller->setParent(&controllerParent);
    ASSERT_EQ(panel->registerPageContribution(registration(QStringLiteral("Plugin.Gone"), 300, widget, controller)).status,
              Registered);
    // Registration leaves the controller's QObject parent alone but makes the panel the owner of
    // its change notifier.
    EXPECT_EQ(controller->parent(), &controllerParent);
    EXPECT_EQ(controller->getChangeNotifierOwner(), panel.data());
    // Deleting the widget from outside removes its page and detaches the notifier, while the
    // controller stays with its own parent.
    delete widget;
    EXPECT_FALSE(panel->getRegisteredPageIds().contains(QStringLiteral("SettingPage.New.Plugin.Gone")));
    EXPECT_EQ(controller->parent(), &controllerParent);
    EXPECT_EQ(controller->getChangeNotifierOwner(), nullptr);
    // The notifier no longer reaches the panel.
    controller->edit();
    // The page is gone, so removal by id finds nothing.
    EXPECT_EQ(panel->unregisterPageContribution(QStringLiteral("Plugin.Gone")).status, NotFound);
}

TEST_F(SettingRegistry, ADeletedControllerRemovesItsPageAndReturnsTheWidget)
{
    QWidget formerParent;
    auto* widget = new QWidget(&formerParent);
    auto controller = std::make_unique<ScriptedController>(QStringLiteral("c"), &journal);
    panel->registerPageContribution(registration(QStringLiteral("Plugin.Ctl"), 300, widget, controller.get()));
    // Registration reparents the widget away from its original parent.
    EXPECT_NE(widget->parent(), &formerParent);
    controller.reset();
    // Destroying the controller gives the widget back to formerParent and leaves only the built-in
    // pages.
    EXPECT_EQ(widget->parent(), &formerParent);
    EXPECT_EQ(panel->getRegisteredPageIds(), (QStringList{kOperation, kMonitor, kPersonalization, kGeneral}));
}

TEST_F(SettingRegistry, APageRegisteredAfterTheLoadIsLoadedAndClean)
{
    ContributedPage late(QStringLiteral("late"), &journal);
    // Marks unsaved changes before registering, so the test shows that registration both loads the
    // page and clears them.
    late.controller->pending = true;
    panel->registerPageContribution(registration(QStringLiteral("Plugin.Late"), 300, late.widget.get(), late.controller.get()));
    // The journal holds exactly the load call: registration loads the controller once and nothing
    // else reaches it.
    EXPECT_EQ(journal, QStringList{QStringLiteral("late.load")});
    EXPECT_FALSE(late.controller->hasPendingChanges());
}

TEST_F(SettingRegistry, DestroyingThePanelReturnsContributedPagesAndDeletesBuiltInOnes)
{
    QWidget formerParent;
    auto* widget = new QWidget(&formerParent);
    ScriptedController controller(QStringLiteral("c"), &journal);
    panel->registerPageContribution(registration(QStringLiteral("Plugin.Kept"), 300, widget, &controller));
    // The current page is a built-in one, as nothing was shown, so its controller is watched
    // through a QPointer.
    QPointer<SettingPageControllerBase> builtIn = panel->getCurrentPageController();
    ASSERT_TRUE(builtIn);
    delete panel.data();
    // The built-in controller dies with the panel.
    EXPECT_FALSE(builtIn);
    // The contributed widget goes back to formerParent and the stack-owned controller loses its
    // notifier owner, so neither is left pointing at the deleted panel.
    EXPECT_EQ(widget->parent(), &formerParent);
    EXPECT_EQ(controller.getChangeNotifierOwner(), nullptr);
}
