/*
 * Tests when the startup dialog controller presents queued issues. It waits until presentation is
 * enabled, no splash or modal dialog is visible, and the main window is shown; a startup failure
 * instead shows everything at once with no parent. Issues reach a recording presenter rather than
 * real dialogs, so the tests can check order and parent.
 */
#include "TarsilonStartupDialogController.h"
#include "TestSupport.h"

#include <UxWidgets/UxMessageDialog.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// It records each presented title with its parent, and the provider returns the plain `mainWindow`
// widget, which the tests show or leave hidden.
struct Fixture
{
    QWidget splash;
    QWidget mainWindow;
    QList<QPair<QString, QWidget*>> shown;
    std::unique_ptr<TarsilonStartupDialogController> controller;

    Fixture()
    {
        splash.setWindowTitle("splash");
        controller = std::make_unique<TarsilonStartupDialogController>(
            &splash, [this](const TarsilonStartupIssue& issue, QWidget* parent) { shown.append({issue.title, parent}); },
            [this] { return &mainWindow; });
    }
};

// The third field of the issue is left empty in every test.
TarsilonStartupIssue issue(const char* title, const char* text = "text")
{
    return {QString::fromUtf8(title), QString::fromUtf8(text), QString()};
}

} // namespace

// A repeated issue is accepted but queued once, and an empty title is refused. Each gate is opened
// in turn: enable, hide the splash, show the main window. Until the last gate opens, nothing may
// reach the presenter.
TEST(StartupDialogController, IssuesWaitForTheSplashAndTheMainWindow)
{
    Fixture f;
    f.splash.show();
    EXPECT_TRUE(f.controller->presentIssue(issue("A")));
    EXPECT_TRUE(f.controller->presentIssue(issue("A"))); // a repeat is queued once
    EXPECT_FALSE(f.controller->presentIssue(issue("")));
    tarsilon::test::spin(20);
    EXPECT_TRUE(f.shown.isEmpty()); // presentation not enabled yet

    f.controller->setPresentationEnabled(true);
    f.controller->schedulePresentation();
    tarsilon::test::spin(20);
    EXPECT_TRUE(f.shown.isEmpty()); // splash still visible

    f.splash.hide(); // the hide event schedules the next attempt
    tarsilon::test::spin(20);
    EXPECT_TRUE(f.shown.isEmpty()); // main window not visible

    f.mainWindow.show();
    f.controller->schedulePresentation();
    ASSERT_TRUE(tarsilon::test::waitUntil([&] { return f.shown.size() == 1; }));
    EXPECT_EQ(f.shown.first().first, QStringLiteral("A"));
    EXPECT_EQ(f.shown.first().second, &f.mainWindow);
    EXPECT_TRUE(f.controller->pendingIssues().isEmpty());
}

// While any modal dialog is active the queue waits. Hiding that dialog is enough to release it,
// without another `schedulePresentation` call.
TEST(StartupDialogController, OpenModalDialogHoldsTheQueue)
{
    Fixture f;
    f.mainWindow.show();
    f.controller->setPresentationEnabled(true);
    QDialog modal;
    modal.setModal(true);
    modal.show();
    ASSERT_TRUE(tarsilon::test::waitUntil([&] { return QApplication::activeModalWidget() == &modal; }));
    f.controller->presentIssue(issue("B"));
    tarsilon::test::spin(20);
    EXPECT_TRUE(f.shown.isEmpty());
    modal.hide();
    EXPECT_TRUE(tarsilon::test::waitUntil([&] { return f.shown.size() == 1; }));
}

// A failure hides the splash and presents right away, without spinning the event loop: the failure
// comes first, then the queued issues in order, all without a parent. The queued copy of the
// failure is not shown twice, so 4 calls give 3 dialogs.
TEST(StartupDialogController, FailureComesFirstWithoutParent)
{
    Fixture f;
    f.splash.show();
    f.controller->presentIssue(issue("first"));
    f.controller->presentIssue(issue("Startup Failed", "broken"));
    f.controller->presentIssue(issue("second"));
    f.controller->presentFailure(issue("Startup Failed", "broken"));
    EXPECT_FALSE(f.splash.isVisible());
    ASSERT_EQ(f.shown.size(), 3);
    EXPECT_EQ(f.shown.at(0).first, QStringLiteral("Startup Failed"));
    EXPECT_EQ(f.shown.at(1).first, QStringLiteral("first"));
    EXPECT_EQ(f.shown.at(2).first, QStringLiteral("second"));
    for (const auto& s : f.shown)
        EXPECT_EQ(s.second, nullptr);
}

// Any dialog that shows while the controller exists hides the splash. The environment variable is
// set only around that show and cleared afterwards. Without a presenter, `presentIssue` returns
// false.
TEST(StartupDialogController, ShowingADialogHidesTheSplash)
{
    QWidget splash;
    TarsilonStartupDialogController controller(&splash, nullptr, nullptr);
    splash.show();
    ASSERT_TRUE(tarsilon::test::waitUntil([&] { return splash.isVisible(); }));
    qputenv("TARSILON_TEST_DIALOG_ANSWER", "Ok");
    UxMessageDialog dialog(QStringLiteral("Title"), QStringLiteral("Text"));
    QTimer::singleShot(0, &dialog, [&] { dialog.show(); });
    tarsilon::test::waitUntil([&] { return dialog.isVisible(); });
    EXPECT_FALSE(splash.isVisible());
    qunsetenv("TARSILON_TEST_DIALOG_ANSWER");
    EXPECT_FALSE(controller.presentIssue(issue("no presenter")));
}
