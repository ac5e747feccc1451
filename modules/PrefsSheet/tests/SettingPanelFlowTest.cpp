// The settings panel's footer flows with page controllers written for the tests.
#include "PrefsSheetTestSupport.h"
#include "TableTranslator.h"
#include "TestSupport.h"

#include <UxWidgets/UxMessageDialog.h>
#include <UxWidgets/UxNotificationManager.h>
#include <UxWidgets/UxPushButton.h>

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QStringListModel>
#include <gtest/gtest.h>

using namespace TarsilonUiContribution;
using namespace prefssheet::test;
using tarsilon::test::waitUntil;

namespace {

// Notes the title and text of every message dialog that is shown.
struct DialogWatcher : QObject
{
    // Titles and texts of shown message dialogs, in the order they appeared.
    QStringList titles;
    QStringList texts;
    // Installed on the application, the filter sees the Show event of every dialog, wherever it is
    // created.
    DialogWatcher() { qApp->installEventFilter(this); }
    ~DialogWatcher() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto* dialog = qobject_cast<UxMessageDialog*>(watched)) {
                titles << dialog->getMessageTitle();
                texts << dialog->getMessageText();
            }
        }
        // Returning false lets the dialog show and run normally; the watcher only records it.
        return false;
    }
};

// Builds a real settings panel in a frameless main window and registers three test pages "a", "b"
// and "c", whose scripted controllers record calls such as "a.prepare" in journal.
class SettingPanelFlow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registerMetaTypes();
        registerSettingPageMetaTypes();
        mainWindow = std::make_unique<UxFramelessWidget>();
        mainWindow->resize(1400, 1000);
        mainWindow->show();
        // The main window is registered as notification host 0 so restore notices have somewhere
        // to appear; TearDown removes it.
        UxNotificationManager::getInstance()->setHostWidget(mainWindow.get(), 0);
        // The panel is a child of the main window and tracked by a QPointer; TearDown deletes it
        // before the pages whose widgets and controllers it was given.
        panel = new SettingPanel(mainWindow.get());
        panel->setTransitionAnimationEnabled(false);
        panel->prewarmForShow();
        for (const char* name : {"a", "b", "c"}) {
            pages.push_back(std::make_unique<ContributedPage>(QString::fromLatin1(name), &journal));
            ContributedPage& p = *pages.back();
            // Orders 301, 302 and 303 put the pages in the order a, b, c, which is the order the
            // journal expects the walks to visit them.
            const int order = 300 + int(pages.size());
            ASSERT_EQ(panel->registerPageContribution(registration(QStringLiteral("Test.%1").arg(QLatin1String(name)), order,
                                                                   p.widget.get(), p.controller.get()))
                          .status,
                      Registered);
        }
        // Cleared so each test's journal holds only calls made after setup.
        journal.clear();
        panel->show();
        ASSERT_TRUE(waitUntil([this] { return panel->isVisible(); }));
    }
    void TearDown() override
    {
        // The scripted dialog answer is read from the environment, so it is cleared to keep it
        // from answering a later test's dialog.
        qunsetenv("TARSILON_TEST_DIALOG_ANSWER");
        delete panel.data();
        pages.clear();
        UxNotificationManager::getInstance()->removeHostWidget(0);
        mainWindow.reset();
    }
    ScriptedController& controller(int i) { return *pages.at(i)->controller; }
    // Footer buttons are found by their object names.
    UxPushButton* button(const char* name) { return panel->findChild<UxPushButton*>(QLatin1String(name)); }

    std::unique_ptr<UxFramelessWidget> mainWindow;
    QPointer<SettingPanel> panel;
    std::vector<std::unique_ptr<ContributedPage>> pages;
    QStringList journal;
};

} // namespace

TEST_F(SettingPanelFlow, ARefusedPrepareStopsTheWalkAndAppliesNothing)
{
    for (int i = 0; i < 3; ++i)
        controller(i).edit();
    // Page b refuses to prepare: the walk prepares a, then stops at b, and neither c nor any apply
    // is reached.
    controller(1).prepareAnswer = false;
    panel->onApply();
    EXPECT_EQ(journal, (QStringList{"a.prepare", "b.prepare"}));
    journal.clear();
    // OK runs the same prepare walk and, on the refusal, leaves the panel open.
    panel->onOk();
    EXPECT_EQ(journal, (QStringList{"a.prepare", "b.prepare"}));
    EXPECT_TRUE(panel->isVisible());

    controller(1).prepareAnswer = true;
    journal.clear();
    panel->onApply();
    // All pages are prepared before any is applied, each walk in registration order.
    EXPECT_EQ(journal, (QStringList{"a.prepare", "b.prepare", "c.prepare", "a.apply", "b.apply", "c.apply"}));
    EXPECT_TRUE(panel->isVisible());
    // Apply leaves every page clean here, so the Apply button disables itself.
    EXPECT_FALSE(button("SettingPanelApplyButton")->isEnabled());
}

TEST_F(SettingPanelFlow, OkClosesOnlyWhenEveryPageIsClean)
{
    EXPECT_FALSE(button("SettingPanelApplyButton")->isEnabled());
    controller(0).edit();
    // The page stays dirty even after its apply runs.
    controller(0).applyClears = false;
    EXPECT_TRUE(button("SettingPanelApplyButton")->isEnabled());
    panel->onOk();
    EXPECT_TRUE(panel->isVisible()) << "a page still dirty after apply keeps the panel open";

    controller(0).applyClears = true;
    // With apply clearing the page, every page is clean after Apply and OK closes the panel.
    panel->onOk();
    EXPECT_FALSE(panel->isVisible());
}

TEST_F(SettingPanelFlow, AnInvalidPageDisablesOkAndApply)
{
    // A page that could not be applied is only asked once it has pending changes.
    controller(2).applicable = false;
    EXPECT_TRUE(button("SettingPanelOkButton")->isEnabled()) << "a clean page is not asked";
    controller(2).edit();
    EXPECT_FALSE(button("SettingPanelOkButton")->isEnabled());
    EXPECT_FALSE(button("SettingPanelApplyButton")->isEnabled());
    // The next edit makes the panel check the page again, now with the flag true.
    controller(2).applicable = true;
    controller(2).edit();
    EXPECT_TRUE(button("SettingPanelOkButton")->isEnabled());
    EXPECT_TRUE(button("SettingPanelApplyButton")->isEnabled());
}

TEST_F(SettingPanelFlow, CancelWithPendingChangesAsksBeforeDiscarding)
{
    DialogWatcher watcher;
    // Nothing pending: closes without a dialog.
    panel->onCancel();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(watcher.titles.isEmpty());
    panel->show();

    controller(1).edit();
    // The panel's message dialog takes its answer from this variable; "Cancel" is Keep Editing,
    // which leaves the edit pending.
    qputenv("TARSILON_TEST_DIALOG_ANSWER", "Cancel");
    panel->onCancel();
    EXPECT_TRUE(panel->isVisible()) << "Keep Editing leaves the panel open";
    EXPECT_TRUE(controller(1).hasPendingChanges());
    ASSERT_EQ(watcher.titles, QStringList{QStringLiteral("Discard changes?")});
    EXPECT_EQ(watcher.texts.first(),
              QStringLiteral("You have unapplied changes. If you leave now, these changes will be discarded."));

    // Page c asks for the detailed warning, which names skybox changes in the dialog text.
    controller(2).detailedWarning = true;
    controller(2).edit();
    journal.clear();
    // The answer can also be given as the number of a QMessageBox button; Discard closes the panel
    // and reloads the pages.
    qputenv("TARSILON_TEST_DIALOG_ANSWER", QByteArray::number(int(QMessageBox::Discard)));
    panel->onCancel();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(watcher.texts.last().startsWith(QStringLiteral("You have unapplied changes, including skybox changes.")));
    // Pages b and c have pending changes and a does not, so only b and c reload.
    EXPECT_EQ(journal, (QStringList{"b.load", "c.load"})) << "only the dirty pages are reloaded";
    EXPECT_FALSE(controller(1).hasPendingChanges());
}

TEST_F(SettingPanelFlow, RestoresShareOneNoticeWhileItIsShown)
{
    UxNotificationManager* notifications = UxNotificationManager::getInstance();
    // Notices left by earlier tests are closed so the count below starts from none.
    for (int id : notifications->getNotificationIds())
        notifications->closeNotification(id);
    ASSERT_TRUE(panel->showPage(QStringLiteral("Test.a")));
    // Restoring the current page calls only that page's controller and leaves a pending change,
    // enabling Apply.
    panel->onRestoreCurrentPageDefaults();
    EXPECT_EQ(journal, QStringList{QStringLiteral("a.restore")});
    EXPECT_TRUE(button("SettingPanelApplyButton")->isEnabled());
    // Restoring all while the first notice is still shown reuses it instead of adding a second
    // one.
    panel->onRestoreAllDefaults();
    const QList<int> ids = notifications->getNotificationIds();
    ASSERT_EQ(ids.size(), 1);
    EXPECT_TRUE(noticeText(ids.first()).contains(QStringLiteral("Default Values Restored for All Settings")));
    EXPECT_TRUE(noticeText(ids.first()).contains(QStringLiteral("Language was not changed.")));
    EXPECT_EQ(notifications->getNotificationType(ids.first()), UxNotificationInformation);
    EXPECT_EQ(notifications->getNotificationDisplayTime(ids.first()), 3000);

    // Once the notice has closed, the next restore shows a new one.
    notifications->closeNotification(ids.first());
    // With the notice closed, a restore on the General page must open a new notice with a
    // different id.
    ASSERT_TRUE(panel->showPage(QStringLiteral("SettingPanel.General")));
    panel->onRestoreCurrentPageDefaults();
    const QList<int> after = notifications->getNotificationIds();
    ASSERT_EQ(after.size(), 1);
    EXPECT_NE(after.first(), ids.first());
    EXPECT_TRUE(noticeText(after.first()).contains(QStringLiteral("Default Values Restored for Current Page")));
    EXPECT_TRUE(noticeText(after.first()).contains(QStringLiteral("Language was not changed."))) << "the General page";
}

TEST_F(SettingPanelFlow, ReopeningShowsTheLastPage)
{
    // Before any page is chosen, the panel starts on the built-in Operation page.
    EXPECT_EQ(SettingPanelTestAccess::currentInternalId(*panel),
              QStringLiteral("SettingPage.BuiltIn.SettingPanel.Operation"))
        << "the Operation page is current at first";
    ASSERT_TRUE(panel->showPage(QStringLiteral("Test.b")));
    panel->close();
    // Reopening after close runs prepareForShow before show, as when the panel is opened again.
    panel->prepareForShow();
    panel->show();
    EXPECT_EQ(panel->getCurrentPageController().data(), &controller(1));
    // An unknown id returns false and leaves the current page as it was.
    EXPECT_FALSE(panel->showPage(QStringLiteral("Unknown.Page")));
    EXPECT_EQ(panel->getCurrentPageController().data(), &controller(1));
}

TEST_F(SettingPanelFlow, ALanguageChangeKeepsThePageAndTheApplyState)
{
    ASSERT_TRUE(panel->showPage(QStringLiteral("Test.b")));
    controller(1).edit();
    ASSERT_TRUE(button("SettingPanelApplyButton")->isEnabled());
    // The translator answers strings in the "SettingPanel" context; installing it makes the panel
    // retranslate.
    tarsilon::test::TableTranslator translator(
        {{"OK", "确定"}, {"Apply", "应用"}, {"General", "常规"}, {"Settings", "设置"}}, "SettingPanel");
    // Retranslation is awaited by polling the OK button's text.
    ASSERT_TRUE(waitUntil([this] { return button("SettingPanelOkButton")->text() == QStringLiteral("确定"); }));
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("设置"));
    auto* model = panel->findChild<QStringListModel*>(QStringLiteral("SettingPanelNavigationModel"));
    ASSERT_NE(model, nullptr);
    EXPECT_TRUE(model->stringList().contains(QStringLiteral("常规")));
    EXPECT_EQ(panel->getCurrentPageController().data(), &controller(1));
    EXPECT_TRUE(button("SettingPanelApplyButton")->isEnabled());
    // After the texts change, the three footer buttons still share one width.
    const int width = button("SettingPanelOkButton")->width();
    EXPECT_EQ(button("SettingPanelCancelButton")->width(), width);
    EXPECT_EQ(button("SettingPanelApplyButton")->width(), width);
}
