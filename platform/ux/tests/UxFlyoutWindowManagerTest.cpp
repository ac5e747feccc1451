// Flyouts over a window that a real window manager (openbox, under the UxWidgetsWindowManagerTests entry)
// minimises and restores: hidden while the window is minimised and shown again once it is back, as the
// section panel, the performance monitor and the download status do, they come back with their window.
#include "UxTestFixture.h"

#include <UxWidgets/UxFlyoutPanel.h>

#include <TestSupport.h>
#include <WindowManager.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <memory>

using namespace tarsilon::test;

namespace {
// One kind of flyout over `anchor` in `window`: made, shown and hidden as its owner does.
struct FlyoutKind
{
    const char* label;
    std::function<QWidget*(QWidget* window, QWidget* anchor)> make;  // the flyout's window, owned by the caller
    std::function<void(QWidget* flyout, QWidget* anchor)> show;
    std::function<void(QWidget* flyout, QWidget* anchor)> hide;
    bool minimisedWithWindow = true;  // a transient of the window; the window manager minimises it too
};

QWidget* content()
{
    auto* label = new QLabel(QStringLiteral("Elevation"));
    label->setFixedSize(160, 80);
    return label;
}
} // namespace

class UxFlyoutWindowManager : public UxTest
{
};

TEST_F(UxFlyoutWindowManager, AFlyoutHiddenWhileItsWindowIsMinimisedComesBackWithTheWindow)
{
    if (!windowManagerRunning())
        GTEST_SKIP() << "needs a window manager: the UxWidgetsWindowManagerTests entry runs this under openbox";
    const auto showPlain = [](QWidget* flyout, QWidget*) { flyout->show(); };
    const auto hidePlain = [](QWidget* flyout, QWidget*) { flyout->hide(); };
    const std::vector<FlyoutKind> kinds = {
        {"a panel parented inside the window",
         [](QWidget* window, QWidget* anchor) -> QWidget* { return new UxFlyoutPanel(anchor, content(), false, window); },
         showPlain, hidePlain},
        {"a panel without a parent, placed by its anchor",
         [](QWidget*, QWidget* anchor) -> QWidget* { return new UxFlyoutPanel(anchor, content(), true, nullptr); },
         showPlain, hidePlain, false},
    };
    for (const FlyoutKind& kind : kinds) {
        SCOPED_TRACE(kind.label);
        QWidget window;
        window.setGeometry(200, 150, 600, 400);
        auto* anchor = new QPushButton(QStringLiteral("anchor"), &window);
        anchor->setGeometry(500, 40, 32, 32);
        window.show();
        ASSERT_TRUE(waitUntil([&] { return wmState(window.winId()) == QLatin1String("Normal"); }));
        QWidget* flyout = kind.make(&window, anchor);
        const std::unique_ptr<QWidget> owned(flyout->parentWidget() ? nullptr : flyout);
        kind.show(flyout, anchor);
        ASSERT_TRUE(waitUntil([&] { return flyout->isVisible() && wmState(flyout->winId()) == QLatin1String("Normal"); }));

        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            minimiseWindow(window.winId());
            ASSERT_TRUE(waitUntil([&] {
                return window.isMinimized()
                       && (!kind.minimisedWithWindow || wmState(flyout->winId()) == QLatin1String("Iconic"));
            })) << "the window manager did not minimise the flyout with its window";
            kind.hide(flyout, anchor);
            ASSERT_TRUE(waitUntil([&] { return wmState(flyout->winId()) != QLatin1String("Iconic"); }));

            activateWindow(window.winId());
            ASSERT_TRUE(waitUntil([&] { return !window.isMinimized(); }));
            kind.show(flyout, anchor);
            ASSERT_TRUE(waitUntil([&] {
                return wmState(window.winId()) == QLatin1String("Normal") && wmState(flyout->winId()) == QLatin1String("Normal");
            })) << "window " << wmState(window.winId()).toStdString() << ", flyout "
                       << wmState(flyout->winId()).toStdString();
            EXPECT_FALSE(flyout->windowState() & Qt::WindowMinimized);
            EXPECT_FALSE(window.isMinimized());
        }
    }
}
